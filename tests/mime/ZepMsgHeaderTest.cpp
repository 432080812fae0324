/*
 * Checks the header-level helpers of TZepMsg and a full header parse: finding and unfolding
 * fields, cutting and cleaning values, quote and URL helpers, encoded words, address lists and
 * mail dates. Most helpers are static and are tested alone in parameterised suites whose cases
 * carry their gtest names. The last tests feed raw lines through GetRawMail and ParseMsg, then
 * read the results back through members and getters.
 */
#include "mime/ZepMsg.h"
#include "support/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

using namespace velmora;

namespace {

// One lookup: found is the expected return value, and line is the unfolded header line it must
// yield.
struct FieldCase {
    const char* name;
    TStringList lines;
    std::string field;
    bool found;
    std::string line;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class FieldLookup : public ::testing::TestWithParam<FieldCase> {};

// line starts as untouched and is checked only when a match is expected, so what a miss leaves in
// it is not tested.
TEST_P(FieldLookup, FindsTheFirstMatchingLineInTheHeaderBlock)
{
    const FieldCase& c = GetParam();
    std::string line = "untouched";
    EXPECT_EQ(TZepMsg::FindFieldInHeaders(c.field, c.lines, line), c.found);
    if (c.found) {
        EXPECT_EQ(line, c.line);
    }
}

// UnfoldsBlankAndTab shows each continuation line joined on with a single blank in place of its
// leading whitespace: the tab and blank before c@d, and the two blanks before e@f, each become one
// blank. Leading empty lines are skipped, an empty line after a header ends the search, and the
// name must start the line with its colon directly after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldLookup,
    ::testing::Values(
        FieldCase{"CaseInsensitive", {"subject: Hi", "To: a@b"}, "SUBJECT:", true, "subject: Hi"},
        FieldCase{"UnfoldsBlankAndTab", {"To: a@b,", "\t c@d ,", "  e@f", "Cc: x"}, "TO:", true, "To: a@b, c@d , e@f"},
        FieldCase{"FirstMatchOnly", {"X-A: 1", "X-A: 2"}, "X-A:", true, "X-A: 1"},
        FieldCase{"BlankBeforeColonDoesNotMatch", {"Subject : Hi"}, "SUBJECT:", false, ""},
        FieldCase{"NameMustStartTheLine", {"X-Subject: Hi"}, "SUBJECT:", false, ""},
        FieldCase{"StopsAtEmptyLine", {"From: a", "", "Subject: body"}, "SUBJECT:", false, ""},
        FieldCase{"LeadingEmptyLinesSkipped", {"", "", "Subject: Hi"}, "SUBJECT:", true, "Subject: Hi"},
        FieldCase{"EmptyList", {}, "SUBJECT:", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The second form also stops at a line starting with two dashes, so it misses a field below a
// boundary line that the first form finds.
TEST(FieldLookup, SecondFormStopsAtDashDashLine)
{
    const TStringList lines = {"Content-Type: message/rfc822", "--boundary", "Subject: inner"};
    std::string line;
    EXPECT_TRUE(TZepMsg::FindFieldInHeaders("SUBJECT:", lines, line));
    EXPECT_FALSE(TZepMsg::FindFieldInHeaders2("SUBJECT:", lines, line));
    EXPECT_TRUE(TZepMsg::FindFieldInHeaders2("CONTENT-TYPE:", lines, line));
}

// cut chooses whether the value ends at the first semicolon outside quotes.
struct ValueCase {
    const char* name;
    std::string field;
    std::string line;
    bool cut;
    std::string expected;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class FieldValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FieldValue, IsCutAndCleaned)
{
    const ValueCase& c = GetParam();
    EXPECT_EQ(TZepMsg::GetFieldValueFromLine(c.field, c.line, c.cut), c.expected);
}

// Values lose the field name and outer blanks. Blank runs shrink to one except inside angle
// brackets, control characters become blanks, backslash escapes resolve outside angle brackets,
// and letter case stays. A missing field gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldValue,
    ::testing::Values(
        ValueCase{"CutAtSemicolon", "CONTENT-TYPE:", "Content-Type: text/plain; charset=x", true, "text/plain"},
        ValueCase{"NoCut", "CONTENT-TYPE:", "Content-Type: text/plain; charset=x", false, "text/plain; charset=x"},
        ValueCase{"SemicolonInQuotesKept", "X:", "X: \"a;b\"; c", true, "\"a;b\""},
        ValueCase{"BlankRunsShrink", "X:", "X: a    b  c", true, "a b c"},
        ValueCase{"BlanksInAnglesKept", "X:", "X: n  <a  b>", true, "n <a  b>"},
        ValueCase{"ControlCharsBecomeBlanks", "X:", "X: a\tb", true, "a b"},
        ValueCase{"BackslashEscapes", "X:", "X: a\\\"b\\\\c", true, "a\"b\\c"},
        ValueCase{"BackslashInAnglesKept", "X:", "X: <a\\b>", true, "<a\\b>"},
        ValueCase{"KeepsLetterCase", "SUBJECT:", "subject: MiXed", true, "MiXed"},
        ValueCase{"MissingField", "X-NONE:", "Subject: a", true, ""},
        // The name is searched anywhere: FILENAME holds NAME.
        ValueCase{"ParameterInsideLongerWord", "NAME", "attachment; filename=a.pdf", true, "=a.pdf"}),
    [](const auto& info) { return std::string(info.param.name); });

// The values form only takes what follows the name and trims both ends; inner blank runs,
// semicolons, quotes and backslashes stay as they were.
TEST(FieldValue, ValuesFormTakesTheRestUncleaned)
{
    EXPECT_EQ(TZepMsg::GetFieldValuesFromLine("SUBJECT:", "Subject:  a  ;  \"b\\\" "), "a  ;  \"b\\\"");
    EXPECT_EQ(TZepMsg::GetFieldValuesFromLine("X:", "Subject: a"), "");
}

// TrimQuotes strips outer blanks and every double quote at either end. UnQuote drops one outer
// pair of quote characters, which need not match, and a lone quote gives an empty string.
// RemoveAllBetween cuts each quoted span together with its quotes, but leaves the text as it is
// when a quote has no partner.
TEST(QuoteHelpers, BehaveAsDocumented)
{
    EXPECT_EQ(TZepMsg::TrimQuotes("  \"\"a\"b\"\" "), "a\"b");
    EXPECT_EQ(TZepMsg::UnQuote(" \"a\" "), "a");
    EXPECT_EQ(TZepMsg::UnQuote("'a\""), "a");
    EXPECT_EQ(TZepMsg::UnQuote("\"\"a\"\""), "\"a\"");
    EXPECT_EQ(TZepMsg::UnQuote("\""), "");
    EXPECT_EQ(TZepMsg::DelFromStr("a,b,,c", ','), "abc");
    EXPECT_EQ(TZepMsg::RemoveAllBetween("\"Doe, J\" <a@b>, \"X\" c@d", '"'), " <a@b>,  c@d");
    EXPECT_EQ(TZepMsg::RemoveAllBetween("a \"b", '"'), "a \"b");
    EXPECT_EQ(TZepMsg::RemoveAllBetween("   ", '"'), "   ");
}

// Escapes accept either letter case and a plus sign becomes a blank. An escape with invalid or
// missing hex digits still yields one NUL byte, so a%zzb gives a, NUL, b. HexToInt gives 0 for a
// string holding any non-hex digit.
TEST(UrlDecoding, PercentPlusAndShortEscapes)
{
    EXPECT_EQ(TZepMsg::UrlDecode("utf-8''a%20b.txt"), "utf-8''a b.txt");
    EXPECT_EQ(TZepMsg::UrlDecode("a+b%2fc%2F"), "a b/c/");
    EXPECT_EQ(TZepMsg::UrlDecode("a%zzb"), std::string("a\0b", 3));
    EXPECT_EQ(TZepMsg::UrlDecode("ab%4"), std::string("ab\0", 3));
    EXPECT_EQ(TZepMsg::UrlDecode("ab%"), std::string("ab\0", 3));
    EXPECT_EQ(TZepMsg::HexToInt("fF"), 255);
    EXPECT_EQ(TZepMsg::HexToInt("g1"), 0);
}

struct WordCase {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

class EncodedWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(EncodedWords, AreDecodedToUtf8)
{
    EXPECT_EQ(TZepMsg::ConvertCharSet(GetParam().input), GetParam().expected);
}

// Each encoded word is decoded to UTF-8 through its charset or alias. UTF-8 and unknown or
// malformed charset names keep the decoded bytes, and an undefined byte becomes the replacement
// character. Blanks and folds between adjacent words vanish, while plain text between words keeps
// its blanks. An unknown encoding letter drops the word, a broken word stays as text, and the
// result is trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodedWords,
    ::testing::Values(
        WordCase{"QWithUnderscore", "=?iso-8859-1?Q?J=F6rg_M=FCller?=", "J\xC3\xB6rg M\xC3\xBCller"},
        WordCase{"Latin1Name", "=?iso-8859-1?Q?Fa=E7ade.html?=", "Fa\xC3\xA7" "ade.html"},
        WordCase{"Windows1252Euro", "=?windows-1252?Q?=80_5?=", "\xE2\x82\xAC 5"},
        WordCase{"KoreanAlias", "=?ks_c_5601-1987?B?x9GxuQ==?=", "\xED\x95\x9C\xEA\xB5\xAD"},
        WordCase{"ShiftJisAlias", "=?x-sjis?B?k/qWe4zq?=", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        WordCase{"MacRomanAlias", "=?x-mac-roman?Q?caf=8E?=", "caf\xC3\xA9"},
        WordCase{"HebrewLogicalAlias", "=?iso-8859-8-i?Q?=F9?=", "\xD7\xA9"},
        WordCase{"LanguageAfterCharset", "=?iso-8859-1*fr?Q?=E9t=E9?=", "\xC3\xA9t\xC3\xA9"},
        WordCase{"Utf8KeptAsIs", "=?utf-8?Q?=E9?=", "\xE9"},
        WordCase{"UnknownCharsetKeepsBytes", "=?x-klingon?Q?=E9?=", "\xE9"},
        WordCase{"HostileCharsetNameKeepsBytes", "=?../../x?Q?=E9?=", "\xE9"},
        WordCase{"UndefinedByteReplaced", "=?windows-1252?Q?a=81b?=", "a\xEF\xBF\xBD" "b"},
        WordCase{"LowerCaseLetter", "=?utf-8?q?a_b?=", "a b"},
        // An undefined JIS character, then "こんにちは!": the shift state survives it.
        WordCase{"Iso2022JpUndefinedCharacter", "=?iso-2022-jp?B?GyRCLyEkMyRzJEskQSRPGyhCIQ==?=",
                 "\xEF\xBF\xBD\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF!"},
        // The same after "№" of the Windows extension row, which is decoded.
        WordCase{"Iso2022JpWindowsExtension", "=?iso-2022-jp?B?GyRCLWIkMyRzJEskQSRPGyhCIQ==?=",
                 "\xE2\x84\x96\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF!"},
        WordCase{"BUtf8", "=?UTF-8?B?R3LDvMOfZQ==?=", "Gr\xC3\xBC\xC3\x9F" "e"},
        WordCase{"TextAround", "Re: =?utf-8?B?aGk=?= there", "Re: hi there"},
        WordCase{"BlankBetweenWordsGoes", "=?x?Q?a?= =?x?Q?b?=", "ab"},
        WordCase{"FoldBetweenWordsGoes", "=?utf-8?Q?=CE=B3=CF=86?= \t =?utf-8?Q?=CE=B1=2Epng?=",
                 "\xCE\xB3\xCF\x86\xCE\xB1.png"},
        WordCase{"BlankBeforePlainTextStays", "=?x?Q?a?= b =?x?Q?c?=", "a b c"},
        WordCase{"UnknownLetterDropsWord", "a =?x?X?zz?= b", "a  b"},
        WordCase{"MissingEndLeavesText", "a =?utf-8?Q?b", "a =?utf-8?Q?b"},
        WordCase{"MissingQuestionMark", "a =?utf", "a =?utf"},
        WordCase{"LaterBrokenWordKeepsEarlierDecoded", "=?x?Q?a?= =?x?Q?b", "a =?x?Q?b"},
        WordCase{"EmptyEncodedText", "x=?x?Q?\?=y", "xy"},
        WordCase{"Trimmed", "  plain  ", "plain"},
        // Decoded bytes are part of the text that is searched again.
        WordCase{"DecodedWordIsDecodedAgain", "=?x?Q?=3D=3Fy=3FQ=3Fz=3F=3D?=", "z"}),
    [](const auto& info) { return std::string(info.param.name); });

// 20000 words separated by single blanks: each blank between words goes and the last one is
// trimmed, so the result is ab repeated 20000 times.
TEST(EncodedWords, ThousandsOfWordsAllDecode)
{
    std::string text, expected;
    for (int i = 0; i < 20000; ++i) {
        text += "=?utf-8?B?YWI=?= ";
        expected += "ab";
    }
    EXPECT_EQ(TZepMsg::ConvertCharSet(text), expected);
}

struct AddressCase {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> entries; // name, address
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class AddressLists : public ::testing::TestWithParam<AddressCase> {};

// The list starts with a stale entry, so each case also shows that PopulateList clears the list
// first.
TEST_P(AddressLists, SplitIntoEntries)
{
    TAddressList list;
    list.AddAddress("stale@x", "Stale");
    TZepMsg::PopulateList(GetParam().text, list);
    ASSERT_EQ(list.GetCount(), GetParam().entries.size());
    for (std::size_t i = 0; i < list.GetCount(); ++i) {
        EXPECT_EQ(list[i].Name, GetParam().entries[i].first) << i;
        EXPECT_EQ(list[i].Address, GetParam().entries[i].second) << i;
    }
}

// A comma cuts, and a blank cuts only when the text holds a comma somewhere, so a@x b@y on its own
// is one piece read as name and address. An entry with an opening angle bracket but no closing one
// is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressLists,
    ::testing::Values(
        AddressCase{"TwoBare", "a@x.org, b@y.org", {{"", "a@x.org"}, {"", "b@y.org"}}},
        AddressCase{"TwoNamed", "\"Ann\" <a@x.org>, \"Bob\" <b@y.org>", {{"Ann", "a@x.org"}, {"Bob", "b@y.org"}}},
        AddressCase{"ParenthesizedName", "a@x.org (Ann Lee)", {{"(Ann Lee)", "a@x.org"}}},
        AddressCase{"NameWithoutQuotes", "Ann Lee <a@x.org>", {{"Ann Lee", "a@x.org"}}},
        AddressCase{"BracketOnly", "<a@x.org>", {{"", "a@x.org"}}},
        AddressCase{"MissingClosingBracketDropped", "Ann <a@x.org", {}},
        AddressCase{"NoAtSign", "undisclosed-recipients:;", {{"", "undisclosed-recipients:;"}}},
        AddressCase{"Empty", "", {}},
        AddressCase{"CommaWithoutBlank", "a@x.org,b@y.org", {{"", "a@x.org"}, {"", "b@y.org"}}},
        AddressCase{"BlankCutsWhenACommaFollows", "a@x b@y, c@z", {{"", "a@x"}, {"", "b@y"}, {"", "c@z"}}},
        // Without any comma a blank does not cut: the rest is one piece.
        AddressCase{"BlankWithoutCommaDoesNotCut", "a@x b@y", {{"a@x", "b@y"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// 50000 comma-terminated addresses give exactly 50000 entries, so the trailing comma adds none.
// The blank-separated list gains one comma at its end, which makes its blanks cut, giving 50001
// entries. That count also shows the second call replaces the first list rather than adding to it.
TEST(AddressLists, LongListsKeepEveryEntry)
{
    std::string commas, blanks;
    for (int i = 0; i < 50000; ++i) {
        commas += "u" + std::to_string(i) + "@example.org,";
        blanks += (i ? " u" : "u") + std::to_string(i) + "@example.org";
    }
    blanks += ", last@example.org";
    TAddressList list;
    TZepMsg::PopulateList(commas, list);
    ASSERT_EQ(list.GetCount(), 50000u);
    EXPECT_EQ(list[49999].Address, "u49999@example.org");
    TZepMsg::PopulateList(blanks, list);
    ASSERT_EQ(list.GetCount(), 50001u);
    EXPECT_EQ(list[12345].Address, "u12345@example.org");
    EXPECT_EQ(list[50000].Address, "last@example.org");
}

// After trimming, the part after the last blank is the address and the rest is the name, unquoted.
// When that last part is no address, as with a, the address is empty and the name keeps the words
// before it.
TEST(PickMailAddress, WordsBeforeTheLastBlankAreTheName)
{
    std::string address, name;
    TZepMsg::SplitAddress("  \"Ann Lee\" a@x.org ", address, name);
    EXPECT_EQ(address, "a@x.org");
    EXPECT_EQ(name, "Ann Lee");
    TZepMsg::SplitAddress("(Ann) a", address, name);
    EXPECT_EQ(address, "");
    EXPECT_EQ(name, "(Ann)");
}

// A null pointer passed to Add is ignored. Indices past the end throw EListError for reading,
// deleting and replacing, and SetItem puts the new entry in place of the old one.
TEST(AddressList, IndexErrorsAndOwnership)
{
    TAddressList list;
    list.AddAddress("a@x", "A");
    list.Add(nullptr);
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_THROW(list.GetItem(1), EListError);
    EXPECT_THROW(list.Delete(1), EListError);
    EXPECT_THROW(list.SetItem(1, std::make_unique<TMailAddress>()), EListError);
    auto b = std::make_unique<TMailAddress>();
    b->Address = "b@x";
    list.SetItem(0, std::move(b));
    EXPECT_EQ(list[0].Address, "b@x");
    list.Delete(0);
    EXPECT_EQ(list.GetCount(), 0u);
}

// The field name matches in any letter case, a folded line joins its field, commas inside quotes
// do not split, and the empty piece after a trailing comma is dropped. Only the first Cc line is
// used, and an absent field leaves items empty rather than holding the previous result.
TEST(MultiLineField, FoldedAndQuotedCommas)
{
    TStringList items;
    TZepMsg::GetMultiLineFieldBody("to", {"Subject: x", "To: \"Lee, Ann\" <a@x.org>,", "\tb@y.org", "Cc: c@z"}, items);
    EXPECT_EQ(items, (TStringList{"\"Lee, Ann\" <a@x.org>", "b@y.org"}));
    TZepMsg::GetMultiLineFieldBody("CC", {"To: a", "Cc: a@x,", "Cc: b@y"}, items);
    EXPECT_EQ(items, (TStringList{"a@x"}));
    TZepMsg::GetMultiLineFieldBody("BCC", {"To: a"}, items);
    EXPECT_TRUE(items.empty());
}

// ExtractAddress ignores parenthesised comments and words outside the angle brackets, and
// ExtractAlias strips single quotes. In a list, FormatAddress gives each address a quoted alias,
// taking a parenthesised comment as the name.
TEST(Sender, FormattedAsAliasAndAddress)
{
    EXPECT_EQ(TZepMsg::FormatAddress("\"Ann Lee\" <a@x.org>"), "\"\" <a@x.org>");
    EXPECT_EQ(TZepMsg::FormatAddress("Ann <a@x.org>, b@y.org (Bob)"), "\"Ann\" <a@x.org>, \"Bob\" <b@y.org>");
    EXPECT_EQ(TZepMsg::ExtractAddress("x (c) <a@b> (d)", false), "a@b");
    EXPECT_EQ(TZepMsg::ExtractAlias("'Ann' <a@b>", false), "Ann");
}

// Expected calendar parts plus the zone text, which keeps any comment that follows the offset.
struct DateCase {
    const char* name;
    std::string text;
    int year, month, day, hour, minute, second;
    std::string zone;
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

class MailDates : public ::testing::TestWithParam<DateCase> {};

// date and zone start with values each case must overwrite, so a case without a zone expects zone
// to be emptied.
TEST_P(MailDates, AreRead)
{
    const DateCase& c = GetParam();
    TDateTime date = 0;
    std::string zone = "stale";
    TZepMsg::MailDateToDateTime(c.text, date, zone);
    const DateParts p = DecodeDateTime(date);
    EXPECT_EQ(p.year, c.year);
    EXPECT_EQ(p.month, c.month);
    EXPECT_EQ(p.day, c.day);
    EXPECT_EQ(p.hour, c.hour);
    EXPECT_EQ(p.minute, c.minute);
    EXPECT_EQ(p.second, c.second);
    EXPECT_EQ(zone, c.zone);
}

// A day the month does not have gives the first of that month, a time out of range gives midnight,
// and lower-case names are read. The trailing gmt in LowerCase leaves zone empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailDates,
    ::testing::Values(
        DateCase{"Rfc822", "Tue, 10 Nov 2009 13:45:07 +0100", 2009, 11, 10, 13, 45, 7, "+0100"},
        DateCase{"OneDigitDay", "Tue, 3 Feb 2009 01:02:03 -0500 (EST)", 2009, 2, 3, 1, 2, 3, "-0500 (EST)"},
        DateCase{"InvalidDayGivesFirst", "31 Feb 2009 10:00:00", 2009, 2, 1, 10, 0, 0, ""},
        DateCase{"NoTime", "1 Jan 2001", 2001, 1, 1, 0, 0, 0, ""},
        DateCase{"BadTimeGivesMidnight", "1 Jan 2001 99:99:99 +0000", 2001, 1, 1, 0, 0, 0, "+0000"},
        DateCase{"LowerCase", "mon, 05 mar 2012 08:09:10 gmt", 2012, 3, 5, 8, 9, 10, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a month name the date falls back to now plus the time. 12:00:00 is half a day, so date
// minus the time taken before the call must be 0.5 within 0.01 of a day, about 14 minutes. Empty
// text gives now and an empty zone.
TEST(MailDates, WithoutMonthGiveNowPlusTheTime)
{
    TDateTime date = 0;
    std::string zone;
    const TDateTime before = Now();
    TZepMsg::MailDateToDateTime("10 2009 12:00:00", date, zone);
    EXPECT_NEAR(date - before, 0.5, 0.01);
    TZepMsg::MailDateToDateTime("", date, zone);
    EXPECT_NEAR(date, Now(), 0.01);
    EXPECT_EQ(zone, "");
}

// The To field is folded over two lines, and MIME-Version has no blank after its colon, so the
// header parse has to handle both.
const TStringList kHeaderMessage = {
    "From: =?iso-8859-1?Q?J=F6rg_M=FCller?= <joerg@example.org>",
    "Sender: \"List\" <list@example.org>",
    "To: \"Lee, Ann\" <ann@example.org>,",
    "\tbob@example.org",
    "CC: Carl Doe <carl@example.org>",
    "Subject: =?UTF-8?B?R3LDvMOfZQ==?=",
    "Date: Tue, 10 Nov 2009 13:45:07 +0100",
    "Message-ID: <id1@example.org>",
    "In-Reply-To: <id0@example.org>",
    "Return-Path: <bounce@example.org>",
    "Delivered-To: Dee <dee@example.org>",
    "MIME-Version:1.0",
    "X-Priority: 1 (Highest)",
    "Disposition-Notification-To: joerg@example.org",
    "",
    "Body line",
};

// With MIME-Version present but no Content-Type, ContentType becomes TEXT/PLAIN and the encoding
// 7BIT. Without a Reply-To, the reply getters give the From values.
TEST(BasicHeaders, FillTheMembers)
{
    TZepMsg msg;
    msg.GetRawMail() = kHeaderMessage;
    msg.ParseMsg();
    ASSERT_EQ(msg.FromList.GetCount(), 1u);
    EXPECT_EQ(msg.FromList[0].Name, "J\xC3\xB6rg M\xC3\xBCller");
    EXPECT_EQ(msg.FromList[0].Address, "joerg@example.org");
    EXPECT_EQ(msg.GetFromName(), "J\xC3\xB6rg M\xC3\xBCller");
    EXPECT_EQ(msg.GetFromAddress(), "joerg@example.org");
    ASSERT_EQ(msg.SendToList.GetCount(), 2u);
    EXPECT_EQ(msg.SendToList[0].Name, "Lee, Ann");
    EXPECT_EQ(msg.SendToList[1].Address, "bob@example.org");
    EXPECT_EQ(msg.GetRecipients(), "\"Lee, Ann\" <ann@example.org>,<bob@example.org>");
    EXPECT_EQ(msg.GetRecipientsAddress(), "ann@example.org,bob@example.org");
    EXPECT_EQ(msg.GetCC(), "\"Carl Doe\" <carl@example.org>");
    EXPECT_EQ(msg.Subject, "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(msg.DateText, "Tue, 10 Nov 2009 13:45:07 +0100");
    EXPECT_EQ(msg.TimeZone, "+0100");
    EXPECT_DOUBLE_EQ(msg.Date, EncodeDate(2009, 11, 10) + EncodeTime(13, 45, 7, 0));
    EXPECT_EQ(msg.MessageId, "<id1@example.org>");
    EXPECT_EQ(msg.InReplyTo, "<id0@example.org>");
    EXPECT_EQ(msg.ReturnPath, "<bounce@example.org>");
    EXPECT_EQ(msg.DeliveredTo, "Dee <dee@example.org>");
    EXPECT_EQ(msg.DeliveredToAddress, "dee@example.org");
    EXPECT_EQ(msg.DeliveredToName, "Dee");
    EXPECT_EQ(msg.Sender, "\"\" <list@example.org>");
    EXPECT_EQ(msg.MimeVersion, "1.0");
    EXPECT_EQ(msg.ContentType, "TEXT/PLAIN");
    EXPECT_EQ(msg.ContentTransferEncoding, "7BIT");
    EXPECT_EQ(msg.Priority, prHighest);
    EXPECT_TRUE(msg.NeedReturnReceipt);
    EXPECT_EQ(msg.GetReplyTo(), msg.GetFrom());
    EXPECT_EQ(msg.GetReplyToAddress(), "joerg@example.org");
    EXPECT_EQ(msg.BCCList.GetCount(), 0u);
    // 14 is the number of lines above the empty line, the folded one included.
    EXPECT_EQ(msg.Headers.size(), 14u);
    EXPECT_TRUE(msg.RawMail.empty());
    std::size_t size = 0;
    // The expected size adds two bytes for CR LF to each raw line, body included.
    for (const auto& line : kHeaderMessage) size += line.size() + 2;
    EXPECT_EQ(msg.GetSizeInBytes(), size);
}

// Without MIME-Version, ContentType stays empty, and a non-numeric X-Priority gives prNormal.
// RawMail is kept because ClearRawMailAfterParse is false, SizeInBytes stays 0, and GetSizeInBytes
// counts the kept lines with two bytes each for CR LF: 12 + 18 + 2 + 6 = 38.
TEST(BasicHeaders, ContentTypeEmptyWithoutMime)
{
    TZepMsg msg;
    msg.ClearRawMailAfterParse = false;
    msg.GetRawMail() = {"Subject: x", "X-Priority: high", "", "text"};
    msg.ParseMsg();
    EXPECT_EQ(msg.ContentType, "");
    EXPECT_EQ(msg.MimeVersion, "");
    EXPECT_EQ(msg.Priority, prNormal);
    EXPECT_EQ(msg.SizeInBytes, 0u);
    EXPECT_EQ(msg.RawMail.size(), 4u);
    EXPECT_EQ(msg.GetSizeInBytes(), 38u);
}

// An unnamed Reply-To is shown with the local part of its address as alias, while GetReplyToName
// stays empty. An unnamed From gets no alias, and X-Priority 5 maps to prLowest.
TEST(BasicHeaders, ReplyToNamesFromAddressWhenUnnamed)
{
    TZepMsg msg;
    msg.GetRawMail() = {"From: a@x.org", "Reply-To: r@y.org", "X-Priority: 5", "", "b"};
    msg.ParseMsg();
    EXPECT_EQ(msg.GetReplyTo(), "\"r\" <r@y.org>");
    EXPECT_EQ(msg.GetReplyToName(), "");
    EXPECT_EQ(msg.GetFrom(), "<a@x.org>");
    EXPECT_EQ(msg.Priority, prLowest);
}

// The setters parse the text as a header would. GetBCC joins entries with a comma and no blank,
// and writes unnamed ones as a bare angle address.
TEST(AddressSetters, FillTheirLists)
{
    TZepMsg msg;
    msg.SetBCCList("a@x.org, B <b@y.org>");
    EXPECT_EQ(msg.GetBCC(), "<a@x.org>,\"B\" <b@y.org>");
    EXPECT_EQ(msg.GetBCCName(), "B");
    msg.SetRecipientList("c@z.org");
    EXPECT_EQ(msg.GetRecipientsAddress(), "c@z.org");
}

} // namespace
