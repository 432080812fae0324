/*
 * Checks the command-line parsers on accepted and rejected input: extension lists, ISO dates with
 * an optional time, single extension patterns, and the naming of unknown bracketed format tokens.
 */
#include "cli/Options.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(CliOptions, ExtensionListsAcceptDotsBlanksAndTheEmptyList)
{
    // Blanks around items are trimmed, a leading dot is dropped, empty items vanish, and case is
    // kept.
    EXPECT_EQ(ParseExtensionList(" pdf, .DOC ,,zip "), (TStringList{"pdf", "DOC", "zip"}));
    EXPECT_TRUE(ParseExtensionList("").empty());
    EXPECT_TRUE(ParseExtensionList(" , ").empty());
}

TEST(CliOptions, DatesAreIsoWithOptionalTime)
{
    TDateTime v = 0;
    ASSERT_TRUE(ParseCliDate("2010-03-01", v));
    EXPECT_EQ(v, EncodeDate(2010, 3, 1));
    ASSERT_TRUE(ParseCliDate("2010-03-01 10:20", v));
    EXPECT_DOUBLE_EQ(v, EncodeDate(2010, 3, 1) + EncodeTime(10, 20, 0, 0));
    ASSERT_TRUE(ParseCliDate("2010-03-01T10:20:30", v));
    EXPECT_DOUBLE_EQ(v, EncodeDate(2010, 3, 1) + EncodeTime(10, 20, 30, 0));
    // An impossible calendar day, an hour past 23, trailing text, an hour without minutes, and
    // words are all refused.
    for (const char* bad : {"2010-02-30", "2010-03-01 25:00", "2010-03-01x", "2010-03-01 10", "tomorrow"})
        EXPECT_FALSE(ParseCliDate(bad, v)) << bad;
}

TEST(CliOptions, ExtensionPatternsOfEveryAcceptedFormAndNoOther)
{
    for (auto [pattern, expected] : {std::pair{"pdf", "pdf"}, {".pdf", "pdf"}, {"*.pdf", "pdf"}, {"PDF", "PDF"},
                                     {" jpg ", "jpg"}, {"7z", "7z"}, {"c++", "c++"}}) {
        std::string e;
        EXPECT_TRUE(ParseExtensionPattern(pattern, e)) << pattern;
        EXPECT_EQ(e, expected) << pattern;
    }
    // A wildcard is allowed only as a leading "*.", and a separator, an inner dot or an inner
    // blank makes the pattern invalid.
    for (const char* bad : {"", ".", "*", "*.*", "pd*", "p?f", "a/b", "report.pdf", "..pdf", "*pdf", "p df"}) {
        std::string e;
        EXPECT_FALSE(ParseExtensionPattern(bad, e)) << bad;
    }
}

TEST(CliOptions, UnknownFormatTokensAreNamedInOrder)
{
    EXPECT_TRUE(UnknownFormatTokens("[FullFolderName]\\[OriginalFileName]").empty());
    // Tokens are reported whole, brackets included, in order of appearance, and "[[FromName]"
    // yields nothing.
    EXPECT_EQ(UnknownFormatTokens("[Foldername]-[MessageSubject] [x] [[FromName]"),
              (TStringList{"[Foldername]", "[x]"}));
    // A bracket that is never closed is not a token.
    EXPECT_TRUE(UnknownFormatTokens("no tokens [ at all").empty());
}
