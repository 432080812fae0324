/*
 * Checks three stages of address harvesting. CollectAddresses pulls addresses out of free text.
 * TAddressHarvest turns the addresses seen in each message into per-address message counts.
 * MergeAddressFile folds such counts into a sorted address file below a destination. ReadFile and
 * TempDir come from the shared test helpers, and each test works in its own temporary directory.
 */
#include "core/AddressHarvest.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;

// Only the domain is lowercased ("Ann.Lee" keeps its capitals). Single-label domains, a bare "@",
// an empty local part or domain, and "b..c" yield nothing. A trailing sentence dot is dropped. A
// repeated address is reported every time it occurs, so duplicates are the caller's concern.
TEST(CollectAddresses, FindsThePatternAndLowersTheDomain) {
    struct Case {
        const char* text;
        TStringList found;
    } cases[] = {
        {"\"Ann\" <Ann.Lee@Mail.Example.COM>", {"Ann.Lee@mail.example.com"}},
        {"mailto:x_y-z@a-b.c_d, second: q@r.s.", {"x_y-z@a-b.c_d", "q@r.s"}},
        {"one label: me@localhost; at alone: @ x@ @y.z", {}},
        {"a@b..c", {}},
        {"dots.in.local@x.org.", {"dots.in.local@x.org"}},
        {"<a@b.c><d@e.f>", {"a@b.c", "d@e.f"}},
        {"twice a@b.c and a@b.c", {"a@b.c", "a@b.c"}},
    };
    for (const Case& c : cases) {
        TStringList found;
        CollectAddresses(c.text, found);
        EXPECT_EQ(found, c.found) << c.text;
    }
}

TEST(AddressHarvest, CountsTheMessagesEachAddressCameFrom) {
    TAddressHarvest harvest;
    harvest.AddText("a@x.org a@X.ORG b@x.org");
    harvest.AddText("a@x.org");
    harvest.EndMessage();
    harvest.AddText("b@x.org");
    harvest.EndMessage();
    harvest.EndMessage(); // a message without addresses
    EXPECT_EQ(harvest.Counts(), (std::map<std::string, int>{{"a@x.org", 1}, {"b@x.org", 2}}));
}

TEST(AddressFile, MergedSortedOnceAndReplacedWhole) {
    TempDir dir;
    // The blank appended to the directory does not reach the result, so the destination is trimmed
    // before the subdirectory and file name are joined on.
    const std::string path = AddressFilePath(dir.Path() + " ");
    EXPECT_EQ(path, dir / "Velmora/Emails.txt");

    // An empty string means success. Only the addresses are written, sorted, one per line; the
    // counts do not appear in the file.
    EXPECT_EQ(MergeAddressFile(dir.Path(), {{"z@x.org", 1}, {"m@x.org", 3}}), "");
    EXPECT_EQ(ReadFile(path), "m@x.org\nz@x.org\n");
    // What the file holds stays, blank lines and stray blanks go, nothing twice.
    dir.Touch("Velmora/Emails.txt", "z@x.org\r\n\n  kept@y.org \nm@x.org\n");
    EXPECT_EQ(MergeAddressFile(dir.Path(), {{"a@x.org", 1}, {"m@x.org", 1}}), "");
    EXPECT_EQ(ReadFile(path), "a@x.org\nkept@y.org\nm@x.org\nz@x.org\n");
    EXPECT_EQ(ReadAddressFile(path), (TStringList{"a@x.org", "kept@y.org", "m@x.org", "z@x.org"}));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Velmora"), fs::directory_iterator()), 1);
}

// In the first case the destination subdirectory is a directory link, and in the second the
// address file itself is a link. In both, MergeAddressFile returns an error text, and neither the
// linked directory nor the linked file's content changes.
TEST(AddressFile, NeverWrittenThroughALink) {
    TempDir dir, outside;
    fs::create_directories(dir / "dest");
    fs::create_directory_symlink(outside.Path(), dir / "dest/Velmora");
    EXPECT_NE(MergeAddressFile(dir / "dest", {{"a@x.org", 1}}), "");
    EXPECT_FALSE(fs::exists(outside / "Emails.txt"));

    TempDir dest;
    fs::create_directories(dest / "Velmora");
    outside.Touch("target", "secret\n");
    fs::create_symlink(outside / "target", dest / "Velmora/Emails.txt");
    EXPECT_NE(MergeAddressFile(dest.Path(), {{"a@x.org", 1}}), "");
    EXPECT_EQ(ReadFile(outside / "target"), "secret\n");
}

} // namespace
} // namespace velmora
