/*
 * Tests the link harvester. CollectLinks turns a page or plain text into a filtered list of
 * downloadable links, CollectAnchorLinks pulls the href values out of anchors, and LinkExtension
 * gives the extension that the filter judges by. The parameterized cases pass text and
 * TLinkFilterOptions to CollectLinks and compare the whole list, order included. The byte cases
 * check that an href keeps the body's own bytes. Two further tests fetch a harvested link from
 * LocalServer through DownloadUrlToFile and feed the harvester hostile bodies that must still end.
 */
#include "core/LinkDownload.h"
#include "core/LinkHarvest.h"

#include "LocalServer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velmora {
namespace {

TEST(UrlPatternTest, IsThePatternAsWritten) {
    EXPECT_EQ(UrlPattern.size(), 149u);
    EXPECT_TRUE(UrlPattern.starts_with("(?i)((FTP|HTTP)://|www\\.)"));
}

// The name is used both by PrintTo and as the generated test name, so it may hold only letters,
// digits and underscores, as gtest requires of parameter names.
struct LinkCase {
    const char* name;
    std::string text;
    TLinkFilterOptions filter;
    TStringList expected;
};

// Makes a failing case print only its name, not the raw bytes of the struct.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

// Sets the first field to false with an empty include list. The cases show that false lets every
// extension through except those in the exclude list, for example IncludeListIgnoredWhenAllChosen.
TLinkFilterOptions AllWith(TStringList exclude) { return {false, {}, std::move(exclude)}; }
// Sets the first field to true, so only extensions in include pass, and exclude still removes
// matches. Matching ignores case ("JPG" takes c.JPG), and exclude wins over include, as
// ExcludeBeatsInclude shows.
TLinkFilterOptions Selected(TStringList include, TStringList exclude = {}) {
    return {true, std::move(include), std::move(exclude)};
}

class CollectLinksTest : public testing::TestWithParam<LinkCase> {};

TEST_P(CollectLinksTest, Collects) {
    // Starting with "stale" makes every case also prove that CollectLinks replaces the list
    // instead of appending to it.
    TStringList result{"stale"};
    CollectLinks(GetParam().text, GetParam().filter, result);
    EXPECT_EQ(result, GetParam().expected);
}

// Across these cases, anchor hrefs come first in document order, then pattern matches from the
// text. A duplicate compared without case keeps its first spelling. Links without an extension,
// ending in '/' or '.', root-relative or mailto are dropped. An expected list of {} means
// everything was filtered out.
INSTANTIATE_TEST_SUITE_P(
    Checks, CollectLinksTest,
    testing::Values(
        LinkCase{"AnchorAndSameTextOnce",
                 "<p><a href=\"http://img.example.org/pics/a.jpg\">see</a> "
                 "http://img.example.org/pics/a.jpg</p>",
                 {}, {"http://img.example.org/pics/a.jpg"}},
        LinkCase{"DuplicateIgnoresCase",
                 "<a href='HTTP://X.EXAMPLE.ORG/A.JPG'>x</a> http://x.example.org/a.jpg",
                 {}, {"HTTP://X.EXAMPLE.ORG/A.JPG"}},
        LinkCase{"AnchorsComeFirst",
                 "http://h.example.org/1.png <a href=\"http://h.example.org/2.png\">2</a>",
                 {}, {"http://h.example.org/2.png", "http://h.example.org/1.png"}},
        LinkCase{"RootRelativeAndMailto",
                 "<a href=\"/pics/a.jpg\">a</a><a href=\"MailTo:x@example.org.jpg\">m</a>", {}, {}},
        LinkCase{"TrailingSlashOrDot",
                 "<a href=\"http://h.example.org/dir/\">a</a><a href=\"http://h.example.org/dir/.\">b</a>",
                 {}, {}},
        LinkCase{"SiteNames", "www.example.com http://example.de HTTP://EXAMPLE.NET www.x.exe", {}, {}},
        LinkCase{"SiteNameWithOtherDomainIsAFileByItsExtension", "www.example.org", {},
                 {"www.example.org"}},
        LinkCase{"NoExtension", "<a href=\"http://h.example.org/download\">d</a>", {}, {}},
        LinkCase{"QueryDroppedByExcludedScriptExtension",
                 "<a href=\"http://h.example.org/show.php?id=3\">p</a>", AllWith({"php"}), {}},
        LinkCase{"ZipWithQueryKeepsQuery", "get http://h.example.org/f/a.zip?x=1&y=2 now", {},
                 {"http://h.example.org/f/a.zip?x=1&y=2"}},
        LinkCase{"SelectedOnlyIncludeList",
                 "http://h.example.org/a.png http://h.example.org/b.gif http://h.example.org/c.JPG",
                 Selected({"JPG", "gif"}), {"http://h.example.org/b.gif", "http://h.example.org/c.JPG"}},
        LinkCase{"IncludeListIgnoredWhenAllChosen", "http://h.example.org/a.png", AllWith({}),
                 {"http://h.example.org/a.png"}},
        LinkCase{"ExcludeEntryEvenUnticked", "<a href=\"http://h.example.org/setup.Exe?v=1\">s</a>",
                 AllWith({"EXE"}), {}},
        LinkCase{"ExcludeBeatsInclude", "http://h.example.org/a.pdf", Selected({"pdf"}, {"PDF"}), {}},
        LinkCase{"PlainTextWithoutAddresses", "call me at home, or see example.org/a.jpg", {}, {}},
        LinkCase{"UpperCaseLink", "SEE HTTP://WWW.EXAMPLE.ORG/IMG/LOGO.GIF NOW", {},
                 {"HTTP://WWW.EXAMPLE.ORG/IMG/LOGO.GIF"}},
        // Dots belong to the pattern's path, so a full stop stays with the link.
        LinkCase{"FullStopStaysWithTheLink", "see http://h.example.org/a.gif.", {},
                 {"http://h.example.org/a.gif."}},
        LinkCase{"WholeLinkLastComponentWithoutExtension",
                 "<a href=\"http://h.example.org/a.jpg?u=http://y\">x</a>", {}, {}},
        LinkCase{"QuotesInsideHrefStripped", "<a href='\"http://h.example.org/q.jpg\"'>q</a>", {},
                 {"http://h.example.org/q.jpg"}},
        LinkCase{"EntitiesDecodedInHref",
                 "<a href=\"http://h.example.org/a.jpg?x=1&amp;y=2\">x</a>", {},
                 {"http://h.example.org/a.jpg?x=1&y=2"}},
        LinkCase{"ImagesAndCommentsNotAnchors",
                 "<img src=\"http://h.example.org/i.gif\"><!-- <a href=\"ftp://h.example.org/c.txt\"> -->",
                 {}, {"http://h.example.org/i.gif", "ftp://h.example.org/c.txt"}},
        LinkCase{"BlanksAroundHrefTrimmed", "<a href=\"  http://h.example.org/t.png \">t</a>", {},
                 {"http://h.example.org/t.png"}},
        // Requested as a browser would: a blank is %20, a line break is dropped.
        LinkCase{"BlankInsideHrefEncoded", "<a href=\"http://h.example.org/my file.png\">t</a>", {},
                 {"http://h.example.org/my%20file.png"}},
        LinkCase{"Latin1QueryInPlainText", "see http://h.example.org/a.zip?n=M\xFCller now", {},
                 {"http://h.example.org/a.zip?n=M%FCller"}},
        LinkCase{"LineBreakInsideHrefDropped", "<a href=\"http://h.example.org/lo\r\n\tng.png\">t</a>", {},
                 {"http://h.example.org/long.png"}},
        LinkCase{"PortAndFragment", "http://h.example.org:8080/p/x.mp3#top", {},
                 {"http://h.example.org:8080/p/x.mp3#top"}}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// The query is cut first, so "a.zip?x=1.exe" gives ".ZIP". The last '.' must follow the last '/',
// so "dir.d/file" gives "". The result keeps the dot and is upper-cased.
TEST(LinkExtensionTest, CutsQueryAndLooksAfterLastDelimiter) {
    EXPECT_EQ(LinkExtension("http://h.example.org/a.zip?x=1.exe"), ".ZIP");
    EXPECT_EQ(LinkExtension("http://h.example.org/dir.d/file"), "");
    EXPECT_EQ(LinkExtension("www.example.org"), ".ORG");
}

// Anchors in awkward places: a comment, a script, a title, a quoted ">", an
// entity, an unquoted value, upper-case tag names.
const char* const kTrickyHtml =
    "<html><head><title><a href='http://t.example.org/title.png'></title>"
    "<script>var s = '<a href=\"http://t.example.org/script.png\">';</script></head><body>"
    "<!-- <a href=\"http://t.example.org/comment.png\"> -->"
    "<p title=\"a>b\"><A HREF=\"http://t.example.org/one.png?a=1&amp;b=2\">1</A>"
    "<a href=http://t.example.org/two.gif>2</a><a name=x>no link</a>"
    "<style>a{}</style><a\nhref='http://t.example.org/three.jpg'\n>3</a></p></body></html>";

// Only three of the tricky anchors count. Title and script content are text, the comment is
// skipped, the quoted ">" does not end the p tag, and <a name=x> has no href. &amp; is decoded,
// and the unquoted value, the upper-case tag and the line breaks inside the tag are all accepted.
TEST(CollectAnchorLinksTest, FindsAnchorsAsTheTreeBuilderDoes) {
    TStringList found;
    CollectAnchorLinks(kTrickyHtml, found);
    EXPECT_EQ(found, (TStringList{"http://t.example.org/one.png?a=1&b=2", "http://t.example.org/two.gif",
                                  "http://t.example.org/three.jpg"}));
}

// Puts 50000 unclosed <div><span> pairs (100000 open elements) in front of the same markup. The
// anchors found must not change with that depth, and the call must return at all.
TEST(CollectAnchorLinksTest, DeepNestingGivesTheSameAnchorsQuickly) {
    TStringList shallow, deep;
    CollectAnchorLinks(kTrickyHtml, shallow);
    std::string nested;
    for (int i = 0; i < 50000; ++i)
        nested += "<div><span>";
    CollectAnchorLinks(nested + kTrickyHtml, deep);
    EXPECT_EQ(deep, shallow);
}

struct HrefBytesCase {
    const char* name;
    std::string html;
    TStringList expected;
};

void PrintTo(const HrefBytesCase& c, std::ostream* os) { *os << c.name; }

class HrefBytesTest : public testing::TestWithParam<HrefBytesCase> {};

// Bodies are not converted, so an href holds the bytes of the body's charset;
// they must come out as the same bytes, never as U+FFFD.
TEST_P(HrefBytesTest, KeepTheirBytes) {
    // Each case gives raw body bytes. Bytes that form valid UTF-8 stay as they are, and any other
    // byte above 0x7F becomes %XX with upper-case hex. MixedInOneHref keeps \xC3\xA9 but turns
    // \xE9\x80 into %E9%80.
    TStringList found;
    CollectAnchorLinks(GetParam().html, found);
    EXPECT_EQ(found, GetParam().expected);
}

// StrayByteInTagName expects nothing, because "<a\xE9" is not an a tag, so its href is never read.
INSTANTIATE_TEST_SUITE_P(
    Charsets, HrefBytesTest,
    testing::Values(
        HrefBytesCase{"Latin1", "<a href=\"http://h.example.org/caf\xE9.jpg\">x</a>",
                      {"http://h.example.org/caf%E9.jpg"}},
        HrefBytesCase{"Latin1QueryAndEntity",
                      "<a href='http://h.example.org/a.zip?n=M\xFCller&amp;x=\xDF'>x</a>",
                      {"http://h.example.org/a.zip?n=M%FCller&x=%DF"}},
        HrefBytesCase{"Utf8Kept", "<a href=\"http://h.example.org/caf\xC3\xA9.jpg\">\xC3\xA9</a>",
                      {"http://h.example.org/caf\xC3\xA9.jpg"}},
        // Bytes elsewhere in a Latin-1 body change nothing in an ASCII href.
        HrefBytesCase{"Latin1TextAsciiHref", "<p>\xC4rger</p><a href=\"http://h.example.org/b.gif\">\xFC</a>",
                      {"http://h.example.org/b.gif"}},
        // A body in UTF-8 with one stray byte: the valid UTF-8 stays as it is.
        HrefBytesCase{"MixedInOneHref", "<a href=\"http://h.example.org/\xC3\xA9\xE9\x80.png\">x</a>",
                      {"http://h.example.org/\xC3\xA9%E9%80.png"}},
        // What looks like a tag after the encoding is still not one.
        HrefBytesCase{"StrayByteInTagName", "<a\xE9 href=\"http://h.example.org/c.png\">x</a>", {}}),
    [](const testing::TestParamInfo<HrefBytesCase>& info) { return std::string(info.param.name); });

// Checks the whole round trip. The href holds a non-ASCII byte and a blank, CollectLinks encodes
// them, and the /echo route answers with the path the server decoded. The saved file must
// therefore equal the original raw path.
TEST(CollectLinksTest, Latin1HrefIsFetchedWithItsOwnBytes) {
    test::LocalServer server;
    test::TempDir dir;
    TStringList links;
    CollectLinks("<html><body>Ein Bild: <a href=\"" + server.Url("/echo/caf\xE9 menu.jpg") +
                     "\">hier</a></body></html>",
                 {}, links);
    ASSERT_EQ(links.size(), 1u);
    TDownloadSettings settings;
    // Keeps the download's URL list file inside the temporary directory.
    settings.UrlListPath = dir / "URLList.txt";
    ASSERT_TRUE(DownloadUrlToFile(links[0], dir / "got.jpg", settings));
    EXPECT_EQ(test::ReadFile(dir / "got.jpg"), "/echo/caf\xE9 menu.jpg");
}

// The same result list is reused by every call, so each later check also relies on CollectLinks
// clearing what the call before left.
TEST(CollectLinksTest, HostileBodiesEndWithoutCrashOrHang) {
    TStringList result;
    // Builds a URL of more than 60000 characters from 30000 "/a" segments. The anchor around it is
    // never closed.
    std::string longUrl = "http://h.example.org";
    for (int i = 0; i < 30000; ++i)
        longUrl += "/a";
    longUrl += "/z.png";
    // The anchor is cut off by the end of the text; the pattern still finds the URL.
    CollectLinks("<a href=\"" + longUrl, {}, result);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_TRUE(result[0] == longUrl);

    // The explicit length keeps the bytes after the first NUL, which the const char* constructor
    // would stop at. The NULs must not end the scan or crash it.
    CollectLinks(std::string("\0<a href=\"http://h.example.org/n\0.jpg\">", 40), {}, result);
    EXPECT_EQ(result.size(), 1u);
    CollectLinks("www." + std::string(100000, 'a'), {}, result);
    EXPECT_TRUE(result.empty());
    // 200000 '<' followed by a comment that never closes: the scanner must reach the end of the
    // text and stop.
    CollectLinks(std::string(200000, '<') + "!--" + std::string(1000, '-'), {}, result);
    EXPECT_TRUE(result.empty());
}

} // namespace
} // namespace velmora
