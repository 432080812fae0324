/*
 * Tests base64 and quoted-printable decoding. Base64 text is fed to TBase64DecodingStream in
 * pieces of many sizes, to Base64DecodeText whole, and to the raw TBase64Decoder in random pieces.
 * Each result is compared with fixed expectations or with DecodeSymbolBySymbol, a
 * one-symbol-at-a-time reference of the same rules. Random and exhaustive inputs put odd bytes
 * everywhere inside the groups. TQPCodec is checked both on strings and in place on NUL-terminated
 * buffers.
 */
#include "mime/ZepMIME.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <string>

using namespace velmora;

namespace {

// Decodes text through the stream, handing it over in pieces of pieceSize bytes.
std::string DecodeInPieces(const std::string& text, std::size_t pieceSize, std::size_t* reported = nullptr)
{
    TMemoryStream out;
    TBase64DecodingStream decoder(out);
    std::size_t written = 0;
    for (std::size_t at = 0; at < text.size(); at += pieceSize) {
        // Write returns the bytes it decoded, so the sum over all pieces must equal the output
        // size.
        written += decoder.Write(text.data() + at, std::min(pieceSize, text.size() - at));
    }
    if (reported) *reported = written;
    return out.Bytes();
}

// Builds reference text with the standard alphabet and '=' padding, in CRLF lines of lineLength
// symbols. For example, "a" gives v = 0x610000, so 24 becomes 'Y' and 16 becomes 'Q', with two
// pads: "YQ==".
std::string EncodeBase64(const std::string& bytes, std::size_t lineLength)
{
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string raw;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned b0 = static_cast<unsigned char>(bytes[i]);
        const unsigned b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const unsigned b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
        const unsigned v = (b0 << 16) | (b1 << 8) | b2;
        raw += abc[v >> 18];
        raw += abc[(v >> 12) & 63];
        raw += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
        raw += i + 2 < bytes.size() ? abc[v & 63] : '=';
    }
    std::string text;
    for (std::size_t i = 0; i < raw.size(); i += lineLength) text += raw.substr(i, lineLength) + "\r\n";
    return text;
}

struct Base64Case {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const Base64Case& c, std::ostream* os) { *os << c.name; }

class Base64Decoding : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Decoding, GivesTheSameBytesForEveryPieceSize)
{
    const Base64Case& c = GetParam();
    // Sizes 1, 3 and 5 split four-symbol groups and line ends across writes; 4096 passes every
    // case in a single write.
    for (const std::size_t piece : {std::size_t{4096}, std::size_t{1024}, std::size_t{16}, std::size_t{1},
                                     std::size_t{3}, std::size_t{5}}) {
        std::size_t written = 0;
        EXPECT_EQ(DecodeInPieces(c.input, piece, &written), c.expected) << "piece size " << piece;
        EXPECT_EQ(written, c.expected.size()) << "piece size " << piece;
    }
    EXPECT_EQ(Base64DecodeText(c.input), c.expected);
}

// Blank case: Y = 24, W = 22, blank = 255, J = 9. That gives 96 + 1 = 97, then 352 + 63 = 415 &
// 255 = 159, then 16320 + 9 = 16329 & 255 = 201. The lone 'j' after them is held and never
// emitted. A pad does not stop decoding, and a pad in first place drops its group.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decoding,
    ::testing::Values(
        Base64Case{"Plain", "YWJj", "abc"},
        Base64Case{"LineBreakInsideGroup", "YW\r\nJj\r\n", "abc"},
        Base64Case{"LoneCrAndLfSkipped", "Y\rW\nJ\r\rj", "abc"},
        Base64Case{"OnePad", "YWI=", "ab"},
        Base64Case{"TwoPads", "YQ==", "a"},
        Base64Case{"GroupsAfterPadDecoded", "YQ==YWJj", "aabc"},
        Base64Case{"ConcatenatedTexts", "YWI=\r\nY2Q=\r\n", "abcd"},
        // A blank is no symbol of the alphabet: it takes the value 255.
        Base64Case{"BlankCountsAs255", "YW Jj",
                   std::string{static_cast<char>((24 * 4 + 22 / 16) & 255),
                               static_cast<char>((22 * 16 + 255 / 4) & 255),
                               static_cast<char>((255 * 64 + 9) & 255)} +
                       std::string{}},
        Base64Case{"LeadingPadGivesNothing", "=AAA", ""},
        Base64Case{"TruncatedGroupWaits", "YWJjZA", "abc"},
        Base64Case{"Empty", "", ""},
        Base64Case{"ZeroBytes", "AAAA", std::string(3, '\0')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64DecodingStream, TruncatedGroupIsCompletedByTheNextWrite)
{
    TMemoryStream out;
    TBase64DecodingStream decoder(out);
    // "YWJj" gives three bytes; the 'Z' after them is held.
    EXPECT_EQ(decoder.Write(std::string_view("YWJjZ")), 3u);
    EXPECT_EQ(decoder.PendingSymbols(), 1u);
    // "ZA==" completes the group, and its two pads leave one byte.
    EXPECT_EQ(decoder.Write(std::string_view("A==")), 1u);
    EXPECT_EQ(out.Bytes(), "abcd");
}

TEST(Base64DecodingStream, LargeRandomContentSurvivesAnyPieceSize)
{
    // The fixed seed makes the content the same on every run.
    std::mt19937 random(7);
    std::string bytes(200000, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const std::string text = EncodeBase64(bytes, 76);
    // Piece sizes run from one byte to 131079, an odd size.
    for (const std::size_t piece : {std::size_t{65536 * 2 + 7}, std::size_t{4096}, std::size_t{1024},
                                     std::size_t{16}, std::size_t{1}}) {
        EXPECT_EQ(DecodeInPieces(text, piece), bytes) << "piece size " << piece;
    }
}

// The rules one symbol at a time, the way the careful path applies them.
std::string DecodeSymbolBySymbol(std::string_view text)
{
    // CR and LF are skipped, '=' takes 64 and any other byte outside the alphabet 255. A pad in
    // first place drops the group, and a pad in third or fourth stops it after one or two bytes. A
    // trailing group of fewer than four symbols gives nothing. The & 255 keeps the low byte of
    // sums such as 255 * 64.
    static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr unsigned pad = 64;
    std::string out;
    unsigned g[4];
    int n = 0;
    for (const char c : text) {
        if (c == '\r' || c == '\n') continue;
        const std::size_t at = abc.find(c);
        g[n++] = c == '=' ? pad : at == std::string::npos ? 255u : static_cast<unsigned>(at);
        if (n < 4) continue;
        n = 0;
        if (g[0] == pad) continue;
        out += static_cast<char>((g[0] * 4 + g[1] / 16) & 255);
        if (g[2] == pad) continue;
        out += static_cast<char>((g[1] * 16 + g[2] / 4) & 255);
        if (g[3] == pad) continue;
        out += static_cast<char>((g[2] * 64 + g[3]) & 255);
    }
    return out;
}

// Runs of symbols with an odd byte (pad, line end, blank, NUL, 0xFF) at every
// place of the groups the decoder takes together, decoded whole and in random
// pieces into a buffer of exactly the room promised.
TEST(Base64Decoder, OddBytesAnywhereGiveTheSymbolBySymbolResult)
{
    std::mt19937 random(11);
    const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The length 6 is needed so the embedded NUL and the 0xFF after it are kept.
    const std::string odd("=\r\n \0\xff", 6);
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 90, 'A');
        for (char& c : text) c = abc[random() % 64];
        for (int k = static_cast<int>(random() % 4); k > 0 && !text.empty(); --k)
            text[random() % text.size()] = odd[random() % odd.size()];
        const std::string expected = DecodeSymbolBySymbol(text);
        EXPECT_EQ(Base64DecodeText(text), expected) << "round " << round;

        // The buffer holds exactly the promised room, so any write beyond it runs past the array.
        const std::size_t room = TBase64Decoder::MaxDecodedSize(text.size());
        const auto out = std::make_unique<char[]>(room);
        TBase64Decoder decoder;
        char* end = out.get();
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t piece = std::min<std::size_t>(1 + random() % 40, text.size() - at);
            // Decode returns the new end, and the decoder keeps unfinished groups across calls.
            end = decoder.Decode(std::string_view(text).substr(at, piece), end);
            at += piece;
        }
        EXPECT_EQ(std::string(out.get(), end), expected) << "round " << round;
    }
}

// Every byte value at every place of a run of symbols long enough for the
// decoder's widest step, with a line end after it.
TEST(Base64Decoder, EveryByteAtEveryPlaceGivesTheSymbolBySymbolResult)
{
    // Twenty-eight symbols; each of the first 24 places gets every byte value in turn.
    const std::string symbols = "QUJDRGVmZ2g0NTY3K/+9ABCDwxyz";
    for (int byte = 0; byte < 256; ++byte)
        for (std::size_t at = 0; at < 24; ++at) {
            std::string text = symbols;
            text[at] = static_cast<char>(byte);
            text += "\r\n";
            EXPECT_EQ(Base64DecodeText(text), DecodeSymbolBySymbol(text)) << "byte " << byte << " at " << at;
        }
}

TEST(Base64DecodingStream, SeekIsRefusedAndReadGoesToTheDestination)
{
    TMemoryStream out;
    TBase64DecodingStream decoder(out);
    decoder.Write(std::string_view("YWJj"));
    try {
        decoder.Seek(0, TSeekOrigin::soBeginning);
        FAIL() << "Seek must throw";
    } catch (const EStreamError& e) {
        // Seek fails with this exact message.
        EXPECT_STREQ(e.what(), "Invalid stream operation");
    }
    // Read comes from the destination at its own position: from 1 in "abc", it returns 2 bytes,
    // "bc". The zeroed buffer keeps STREQ within bounds.
    out.SetPosition(1);
    char buffer[8] = {};
    EXPECT_EQ(decoder.Read(buffer, sizeof buffer), 2u);
    EXPECT_STREQ(buffer, "bc");
}

struct QPCase {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const QPCase& c, std::ostream* os) { *os << c.name; }

class QuotedPrintable : public ::testing::TestWithParam<QPCase> {};

TEST_P(QuotedPrintable, DecodesBufferInPlaceAndString)
{
    const QPCase& c = GetParam();
    EXPECT_EQ(TQPCodec::Decode(c.input), c.expected);
    // The in-place path relies on a terminating zero, so inputs that hold a NUL are checked only
    // through Decode.
    if (c.input.find('\0') == std::string::npos) {
        std::string buffer = c.input;
        buffer.push_back('\0');
        int length = -1;
        TQPCodec codec;
        // Decoding happens in the caller's buffer: the same pointer comes back, length is set to
        // the decoded size, and a zero follows it.
        char* result = codec.QuotedPrintableDecode(buffer.data(), length);
        EXPECT_EQ(result, buffer.data());
        ASSERT_EQ(length, static_cast<int>(c.expected.size()));
        EXPECT_EQ(std::string(result, static_cast<std::size_t>(length)), c.expected);
        EXPECT_EQ(result[length], '\0');
    }
}

// A bad or half-bad hex pair gives '@'. A bare LF after '=' also consumes 'c', so "ab=\ncd" gives
// "abd". A lone '=', or '=' with one character left at the end, gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedPrintable,
    ::testing::Values(
        QPCase{"Empty", "", ""},
        QPCase{"UpperHex", "a=3Db", "a=b"},
        QPCase{"LowerHex", "a=3db", "a=b"},
        QPCase{"BadHexGivesAt", "x=ZZy", "x@y"},
        QPCase{"HalfBadHexGivesAt", "x=3Gy", "x@y"},
        QPCase{"SoftBreakJoinsLines", "ab=\r\ncd\r\n", "abcd\r\n"},
        // A bare LF after "=" takes the next character with it.
        QPCase{"SoftBreakBareLf", "ab=\ncd", "abd"},
        QPCase{"SoftBreakAtEnd", "ab=\r", "ab"},
        QPCase{"FinalEqualsEndsDecoding", "ab=", "ab"},
        QPCase{"EqualsAndOneCharAtEnd", "ab=4", "ab"},
        QPCase{"EscapedZero", "a=00b", std::string("a\0b", 3)},
        QPCase{"UnderscoreAndBlanksKept", "a_b \r\nc", "a_b \r\nc"},
        QPCase{"HighBytes", "=E4=f6", "\xE4\xF6"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QuotedPrintableBuffer, StopsAtTheTerminatingZero)
{
    char buffer[] = "ab\0=41";
    int length = 0;
    // The length counts only what lies before the first zero byte, whatever value is passed in, so
    // the result is 2.
    TQPCodec().QuotedPrintableDecode(buffer, length);
    EXPECT_EQ(length, 2);
}

} // namespace
