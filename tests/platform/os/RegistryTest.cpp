/*
 * Tests TRegistry, a case-insensitive store of named values under backslash-separated keys kept in
 * a file, and the helpers SplitRegistryPath and DefaultRegistryFile. Values are written through
 * one TRegistry and read back through a fresh one on the same file. This proves that spelling,
 * order, types and awkward bytes survive a reload. File contents are also read directly to check
 * the "name=s:value" form, batch deferral, the absence of leftover files and the setting aside of
 * damaged files.
 */
#include "platform/os/Registry.h"

#include "../../common/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace velmora;
using velmora::test::ScratchDir;
namespace fs = std::filesystem;

namespace {

// Returns the file's whole contents, or an empty string if it cannot be opened.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(Registry, SplitsAPathAtItsLastDelimiter)
{
    struct Case {
        const char* path;
        const char* key;
        const char* name;
    } cases[] = {
        {"\\Software\\Velmora\\StartValue", "\\Software\\Velmora", "StartValue"},
        {"Software\\Velmora\\Options\\IncludeExt\\JPG", "Software\\Velmora\\Options\\IncludeExt", "JPG"},
        {"Software\\Velmora\\", "Software\\Velmora", ""},
        {"NoDelimiter", "", "NoDelimiter"},
    };
    // The split is at the last backslash only: a trailing backslash gives an empty name, and no
    // backslash gives an empty key.
    for (const Case& c : cases) {
        const auto [key, name] = SplitRegistryPath(c.path);
        EXPECT_EQ(key, c.key) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

TEST(Registry, KeysAndNamesMatchWithoutCaseAndKeepTheirFirstSpelling)
{
    TRegistry reg("");
    reg.WriteString("Software\\Velmora\\Options", "newValue", "y");
    // Leading and trailing backslashes and letter case are ignored when a key or name is looked
    // up.
    EXPECT_EQ(reg.ReadString("\\SOFTWARE\\velmora\\options\\", "NEWVALUE"), "y");
    EXPECT_EQ(reg.ReadStringPath("software\\VELMORA\\Options\\newvalue"), "y");
    // Rewriting under a different spelling updates the value but keeps the name as first written,
    // "newValue".
    reg.WriteString("software\\velmora\\OPTIONS", "NEWVALUE", "n");
    EXPECT_EQ(reg.ValueNames("Software\\Velmora\\Options"), std::vector<std::string>{"newValue"});
    EXPECT_EQ(reg.ReadString("Software\\Velmora\\Options", "newValue"), "n");
    EXPECT_FALSE(reg.ValueExists("Software\\Velmora\\Options", "other"));
    // A missing key yields an empty optional rather than an empty string.
    EXPECT_FALSE(reg.ReadString("Software\\Nothing", "newValue").has_value());
}

TEST(Registry, EnumeratesValuesInFirstWrittenOrderAcrossDeletesAndReload)
{
    ScratchDir dir;
    const std::string file = dir / "registry.ini";
    {
        TRegistry reg(file);
        // "tiff" and "TIFF" are the same name, so this leaves four values: ZIP, BMP, tiff, Gif.
        for (const char* name : {"ZIP", "BMP", "tiff", "TIFF", "Gif"}) reg.WriteInteger("K", name, 1);
        reg.WriteInteger("K", "tiff", 0); // the later write of one name wins, keeping its place
        EXPECT_TRUE(reg.DeleteValue("k", "bmp"));
        // Deleting a value that is already gone returns false.
        EXPECT_FALSE(reg.DeleteValue("k", "bmp"));
        // Written again after its delete, BMP goes to the end: ZIP, tiff, Gif, BMP.
        reg.WriteInteger("K", "BMP", 1);
    }
    TRegistry again(file);
    EXPECT_FALSE(again.LoadFailed());
    EXPECT_EQ(again.ValueNames("K"), (std::vector<std::string>{"ZIP", "tiff", "Gif", "BMP"}));
    EXPECT_EQ(again.ReadInteger("K", "TIFF"), 0);
}

TEST(Registry, StringsAndNumbersSurviveAReloadWithAnyBytes)
{
    ScratchDir dir;
    // The "sub" directory does not exist yet, so writing must create it.
    const std::string file = dir / "sub/registry.ini";
    // Holds '=', brackets, a percent sequence, line ends, a tab, edge spaces and UTF-8 bytes, each
    // of which the file format must carry intact.
    const std::string awkward = " lead=[x]%20\n\r\ttrail \xC3\xA9 ";
    {
        TRegistry reg(file);
        reg.WriteString("Software\\Velmora\\frmOEMain", "txtOEDir.Text", awkward);
        reg.WriteString("Software\\Velmora\\frmOEMain", awkward, "name with odd bytes");
        // An empty value name is a valid name of its own.
        reg.WriteString("Software\\Velmora\\frmOEMain", "", "default value");
        // The smallest int is written as an expression because the literal 2147483648 does not fit
        // in int.
        reg.WriteInteger("Software\\Velmora\\frmOEMain", "cmbSelector.ItemIndex", -2147483647 - 1);
        reg.WriteInteger("Software\\Velmora\\frmOEMain", "max", 2147483647);
        reg.CreateKey("Software\\Velmora\\Empty");
        EXPECT_FALSE(reg.WriteFailed());
    }
    TRegistry again(file);
    ASSERT_FALSE(again.LoadFailed());
    const char* key = "Software\\Velmora\\frmOEMain";
    EXPECT_EQ(again.ReadString(key, "txtOEDir.Text"), awkward);
    EXPECT_EQ(again.ReadString(key, awkward), "name with odd bytes");
    EXPECT_EQ(again.ReadString(key, ""), "default value");
    EXPECT_EQ(again.ReadInteger(key, "cmbSelector.ItemIndex"), -2147483647 - 1);
    EXPECT_EQ(again.ValueType(key, "max"), TRegistry::TValueType::Integer);
    // An integer can be read as a string, but a string value does not read as an integer, as the
    // last check shows.
    EXPECT_EQ(again.ReadString(key, "max"), "2147483647");
    EXPECT_EQ(again.ValueType(key, "txtOEDir.Text"), TRegistry::TValueType::String);
    // An empty key made with CreateKey survives the reload.
    EXPECT_TRUE(again.KeyExists("software\\velmora\\empty"));
    EXPECT_FALSE(again.ReadInteger(key, "txtOEDir.Text").has_value());
}

TEST(Registry, WritesAtomicallyAndBatchesHoldTheFileBack)
{
    ScratchDir dir;
    const std::string file = dir / "registry.ini";
    TRegistry reg(file);
    {
        // While the batch lives, writes stay in memory; its destruction writes the file.
        TRegistry::TBatch batch(reg);
        reg.WriteString("K", "a", "1");
        EXPECT_FALSE(fs::exists(file)) << "written before the batch ended";
    }
    EXPECT_NE(ReadAll(file).find("a=s:1"), std::string::npos);
    // Outside a batch, each write reaches the file at once.
    reg.WriteString("K", "b", "2");
    EXPECT_NE(ReadAll(file).find("b=s:2"), std::string::npos);
    // Only the registry file may remain, so no temporary file is left beside it.
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename(), "registry.ini") << "left behind: " << entry.path();
}

TEST(Registry, AnUnreadableFileIsKeptAsideAndTheRegistryStartsEmpty)
{
    // In order: no registry header line, a value before any key, an unknown type tag, a number
    // beyond the integer range, an incomplete percent escape and an unclosed key bracket.
    const char* damaged[] = {
        "not a registry\n",
        "; Velmora registry\nvalue-before-key=s:x\n",
        "; Velmora registry\n[K]\nname=x:1\n",
        "; Velmora registry\n[K]\nname=d:99999999999\n",
        "; Velmora registry\n[K]\nname=s:bad%4\n",
        "; Velmora registry\n[K\n",
    };
    for (const char* text : damaged) {
        ScratchDir dir;
        const std::string file = dir / "registry.ini";
        std::ofstream(file) << text;
        {
            TRegistry reg(file);
            // A damaged file is not partly loaded: the registry starts empty and LoadFailed
            // reports it.
            EXPECT_TRUE(reg.LoadFailed()) << text;
            EXPECT_TRUE(reg.ValueNames("K").empty()) << text;
            EXPECT_EQ(ReadAll(reg.BadFileName()), text);
            reg.WriteString("K", "fresh", "y");
        }
        // The copy at file + ".bad" still holds the damaged text after the new write replaced the
        // main file.
        EXPECT_EQ(ReadAll(file + ".bad"), text) << "the damaged file was overwritten";
        EXPECT_EQ(TRegistry(file).ReadString("K", "fresh"), "y");
    }
}

TEST(Registry, DefaultFileFollowsXdgConfigHome)
{
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(DefaultRegistryFile(), "/tmp/cfg/Velmora/registry.ini");
    setenv("XDG_CONFIG_HOME", "relative", 1);
    // HOME is set to its own value, or to "/root" when unset, so the expected path can be built
    // from it.
    setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/root", 1);
    EXPECT_EQ(DefaultRegistryFile(), std::string(std::getenv("HOME")) + "/.config/Velmora/registry.ini");
    if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}
