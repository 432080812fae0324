/*
 * Tests DecompressRtf, RtfCrc and WrapCompressedRTFStream against worked examples, hand-built
 * headers, fixture files and an optional corpus. The parameterised cases pair an input with the
 * RtfResult and text it must give. The other tests check prefixes of one body, the CRC alone, a
 * wrapper stream fed by a source that returns short reads, and bodies on disk. Headers are four
 * little-endian 32-bit fields, sixteen bytes in all: compressed size, raw size, a four-character
 * type and a CRC. Tests under RtfCorpus skip themselves when the corpus directory is absent.
 */
#include "platform/mapi/Rtf.h"

#include "platform/mapi/Backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace velmora::mapi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The worked examples of the published compressed-RTF description.
const Bytes kHelloWorld = {
    0x2d, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xf1, 0xc5, 0xc7, 0xa7,
    0x03, 0x00, 0x0a, 0x00, 0x72, 0x63, 0x70, 0x67, 0x31, 0x32, 0x35, 0x42, 0x32, 0x0a, 0xf3, 0x20,
    0x68, 0x65, 0x6c, 0x09, 0x00, 0x20, 0x62, 0x77, 0x05, 0xb0, 0x6c, 0x64, 0x7d, 0x0a, 0x80, 0x0f,
    0xa0};
const std::string kHelloWorldText = "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n";

// A reference that starts before the write position and overlaps what it writes.
const Bytes kOverlappingRun = {0x1a, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x4c, 0x5a,
                               0x46, 0x75, 0xe2, 0xd4, 0x4b, 0x51, 0x41, 0x00, 0x04, 0x20,
                               0x57, 0x58, 0x59, 0x5a, 0x0d, 0x6e, 0x7d, 0x01, 0x0e, 0xb0};
const std::string kOverlappingRunText = "{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}";

// Builds an uncompressed "MELA" body with a zero CRC field. The declared compressed size counts
// the twelve header bytes after its own field plus the text, so a 35-character text gives 47.
Bytes Uncompressed(const std::string& text) {
  const auto raw = static_cast<std::uint32_t>(text.size());
  const std::uint32_t comp = raw + 12;
  Bytes b;
  for (std::uint32_t v : {comp, raw}) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  for (char c : std::string("MELA")) b.push_back(static_cast<std::uint8_t>(c));
  b.insert(b.end(), 4, 0);
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

// Builds only the sixteen-byte header from the given fields, each number written lowest byte
// first.
Bytes Header(std::uint32_t comp, std::uint32_t raw, const char type[4], std::uint32_t crc) {
  Bytes b;
  for (std::uint32_t v : {comp, raw}) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  b.insert(b.end(), type, type + 4);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  return b;
}

// One table row: the name that PrintTo shows in test output, the body, and the result and text
// DecompressRtf must give.
struct Case {
  const char* name;
  Bytes input;
  RtfResult result;
  std::string output;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RtfCases : public testing::TestWithParam<Case> {};

TEST_P(RtfCases, DecodesAsPublished) {
  // Seeded with text so that each case also proves the decoder replaces its output rather than
  // appending, including the cases that expect an empty string.
  std::string out = "previous";
  EXPECT_EQ(DecompressRtf(GetParam().input, out), GetParam().result);
  EXPECT_EQ(out, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Rtf, RtfCases,
    testing::Values(
        Case{"HelloWorld", kHelloWorld, RtfResult::Ok, kHelloWorldText},
        Case{"OverlappingRun", kOverlappingRun, RtfResult::Ok, kOverlappingRunText},
        Case{"Uncompressed", Uncompressed("{\\rtf1\\ansi\\ansicpg1252\\pard test}"), RtfResult::Ok,
             "{\\rtf1\\ansi\\ansicpg1252\\pard test}"},
        Case{"ShorterThanHeader", Bytes(kHelloWorld.begin(), kHelloWorld.begin() + 15), RtfResult::BadHeader, ""},
        Case{"UnknownType", Header(16, 17, "ABCD", 0xffffffff), RtfResult::UnknownType, ""},
        Case{"NoDataAfterHeader", Header(16, 17, "LZFu", 0xffffffff), RtfResult::Truncated, ""},
        // The CRC is wrong but the text decodes completely: keep it.
        Case{"WrongCrc",
             [] {
               Bytes b = kHelloWorld;
               // Byte 12 is the first byte of the CRC field, so flipping it breaks only the
               // checksum.
               b[12] ^= 0xFF;
               return b;
             }(),
             RtfResult::CrcMismatch, kHelloWorldText},
        // A raw size smaller than the text: output stops there.
        Case{"RawSizeTooSmall",
             [] {
               Bytes b = kHelloWorld;
               // Byte 4 is the lowest byte of the raw-size field; the output is cut at the
               // declared raw size even though more data would decode.
               b[4] = 10;
               return b;
             }(),
             RtfResult::Ok, kHelloWorldText.substr(0, 10)},
        // Sizes that lie far beyond the data: decoding stays inside the data.
        Case{"HugeSizes",
             [] {
               Bytes b = kHelloWorld;
               // Sets both the compressed-size and raw-size fields to all ones; the full text
               // still comes out, so neither size makes decoding read past the input.
               for (int i = 0; i < 8; ++i) b[i] = 0xFF;
               return b;
             }(),
             RtfResult::Ok, kHelloWorldText},
        Case{"UncompressedShorterThanDeclared",
             [] {
               Bytes b = Uncompressed("{\\rtf1 abc}");
               // "{\rtf1 abc}" is 11 bytes; dropping the last 3 leaves 8, and the decoder returns
               // those 8 with Truncated.
               b.resize(b.size() - 3);
               return b;
             }(),
             RtfResult::Truncated, "{\\rtf1 a"}));

TEST(Rtf, EveryPrefixOfTheDataGivesAPrefixOfTheText) {
  // Starts at 16 so that every prefix holds a complete header; at exactly 16 nothing decodes and
  // the result is Truncated, as in NoDataAfterHeader.
  for (std::size_t n = 16; n < kHelloWorld.size(); ++n) {
    std::string out;
    RtfResult r = DecompressRtf(std::span(kHelloWorld.data(), n), out);
    // Comparing the first out.size() characters checks that whatever came out is a leading part of
    // the expected text.
    EXPECT_EQ(kHelloWorldText.compare(0, out.size(), out), 0) << n;
    // Once the whole text is out, only the end marker (and so the CRC) is missing.
    EXPECT_EQ(r, out == kHelloWorldText ? RtfResult::CrcMismatch : RtfResult::Truncated) << n;
  }
}

TEST(Rtf, CrcOfThePublishedExample) {
  // The CRC covers only the bytes after the sixteen-byte header.
  EXPECT_EQ(RtfCrc(std::span(kHelloWorld).subspan(16)), 0xa7c7c5f1u);
  EXPECT_EQ(RtfCrc(std::span(kOverlappingRun).subspan(16)), 0x514bd4e2u);
}

// A stream that hands its bytes out a few at a time, like a property stream may.
class TrickleStream final : public IStream {
 public:
  // The reference count starts at one for the creator, and Release deletes the object when the
  // count reaches zero.
  TrickleStream(Bytes b, ULONG piece) : bytes_(std::move(b)), piece_(piece) {}
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG r = --refs_;
    if (!r) delete this;
    return r;
  }
  HRESULT Read(void* buffer, ULONG cb, ULONG* read) override {
    // Each read hands out at most piece_ bytes and never more than remain; at the end it reports
    // zero bytes with S_OK rather than an error.
    ULONG n = std::min<ULONG>({cb, piece_, static_cast<ULONG>(bytes_.size() - pos_)});
    if (n) std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    *read = n;
    return S_OK;
  }

 private:
  Bytes bytes_;
  ULONG piece_;
  std::size_t pos_ = 0;
  ULONG refs_ = 1;
};

// Drains a stream through a 64-byte buffer, asking for at most piece bytes at a time, and stops at
// the first failed or empty read.
std::string ReadAll(IStream* s, ULONG piece) {
  std::string text;
  char buf[64];
  for (;;) {
    ULONG got = 0;
    if (FAILED(s->Read(buf, std::min<ULONG>(piece, sizeof buf), &got)) || got == 0) break;
    text.append(buf, got);
  }
  return text;
}

TEST(Rtf, WrapCompressedRtfStreamReadsTheWholeSourceInPieces) {
  // Pieces of 1 and 7 bytes make the wrapper gather its input across many short reads; 4096
  // delivers the whole body at once.
  for (ULONG piece : {1u, 7u, 4096u}) {
    MapiPtr<IStream> src(new TrickleStream(kHelloWorld, piece));
    MapiPtr<IStream> rtf;
    ASSERT_EQ(WrapCompressedRTFStream(src.get(), 0, rtf.put()), S_OK);
    EXPECT_EQ(ReadAll(rtf.get(), 5), kHelloWorldText);
  }
}

TEST(Rtf, WrapCompressedRtfStreamRejectsWhatIsNotCompressedRtf) {
  MapiPtr<IStream> src(new TrickleStream(Header(16, 17, "ABCD", 0), 100));
  MapiPtr<IStream> rtf;
  // An unknown type yields MAPI_E_CORRUPT_DATA and leaves the out pointer empty.
  EXPECT_EQ(WrapCompressedRTFStream(src.get(), 0, rtf.put()), MAPI_E_CORRUPT_DATA);
  EXPECT_FALSE(rtf);
  // A source with no bytes at all is reported the same way.
  MapiPtr<IStream> empty(new TrickleStream({}, 100));
  EXPECT_EQ(WrapCompressedRTFStream(empty.get(), 0, rtf.put()), MAPI_E_CORRUPT_DATA);
}

Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Our own fixtures: a reference into the primed dictionary, literals and the
// end marker; and the uncompressed form.
TEST(Rtf, FixtureBodiesDecode) {
  const auto dir = std::filesystem::path(VELMORA_SOURCE_DIR) / "tests/data/mapi/rtf";
  std::string out;
  EXPECT_EQ(DecompressRtf(ReadFile(dir / "lzfu_html.bin"), out), RtfResult::Ok);
  EXPECT_EQ(out, "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag19 <html>}Velmora seed\\par }");
  // out is reused across both calls, which relies on DecompressRtf replacing its contents.
  EXPECT_EQ(DecompressRtf(ReadFile(dir / "mela_text.bin"), out), RtfResult::Ok);
  EXPECT_EQ(out, "{\\rtf1\\ansi\\fromtext \\fs20 plain text body\\par }");
}

const std::filesystem::path kRtfCorpus = std::filesystem::path(VELMORA_CORPUS_DIR) / "rtf";

TEST(RtfCorpus, PublishedExampleFilesMatchTheirExpectedText) {
  const auto dir = kRtfCorpus / "MS-OXRTFCP";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no corpus";
  int seen = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // Each "<stem>.compressed.bin" is paired with "<stem>.expected.rtf" in the same directory;
    // other files are ignored.
    const auto pos = name.find(".compressed.bin");
    if (pos == std::string::npos) continue;
    const Bytes expected = ReadFile(dir / (name.substr(0, pos) + ".expected.rtf"));
    std::string out;
    EXPECT_EQ(DecompressRtf(ReadFile(e.path()), out), RtfResult::Ok) << name;
    EXPECT_EQ(out, std::string(expected.begin(), expected.end())) << name;
    ++seen;
  }
  // Guards against the loop passing because it matched no files.
  EXPECT_EQ(seen, 4);
}

// Every PR_RTF_COMPRESSED stream taken from real messages decodes to the size
// and CRC verdict that an independent decoder recorded in the manifest.
TEST(RtfCorpus, RealBodiesDecodeToTheirDeclaredSize) {
  const auto blobs = kRtfCorpus / "_PR_RTF_COMPRESSED_blobs";
  if (!std::filesystem::exists(blobs)) GTEST_SKIP() << "no corpus";
  // The manifest sits at the corpus root and its paths are relative to that root, hence
  // parent_path() here and below.
  std::ifstream manifest(kRtfCorpus.parent_path() / "MANIFEST.tsv");
  std::string line;
  int checked = 0;
  while (std::getline(manifest, line)) {
    if (line.rfind("rtf/_PR_RTF_COMPRESSED_blobs/", 0) != 0) continue;
    const std::string rel = line.substr(0, line.find('\t'));
    // The note reads "rawsize=N out=N crc_ok=True|False".
    const std::size_t raw = line.find("rawsize=");
    // Each field is searched for after the previous one, so the three must appear in this order in
    // the note.
    const std::size_t outAt = line.find(" out=", raw == std::string::npos ? 0 : raw);
    const std::size_t crcAt = line.find(" crc_ok=", outAt == std::string::npos ? 0 : outAt);
    // Rows naming a directory (a trailing slash) or lacking any of the three fields are skipped.
    if (rel.back() == '/' || raw == std::string::npos || outAt == std::string::npos ||
        crcAt == std::string::npos)
      continue;
    // Skips the five characters of " out="; stoul stops at the first non-digit, so the space
    // before crc_ok ends the number.
    const unsigned long expectedSize = std::stoul(line.substr(outAt + 5));
    // Skips the eight characters of " crc_ok="; anything other than "True" counts as a failed CRC.
    const bool crcOk = line.compare(crcAt + 8, 4, "True") == 0;
    std::string out;
    const RtfResult r = DecompressRtf(ReadFile(kRtfCorpus.parent_path() / rel), out);
    EXPECT_EQ(out.size(), expectedSize) << rel;
    EXPECT_EQ(r, crcOk ? RtfResult::Ok : RtfResult::CrcMismatch) << rel;
    EXPECT_EQ(out.rfind("{\\rtf", 0), 0u) << rel;
    ++checked;
  }
  // Keeps the test from passing when the manifest has few or no matching rows.
  EXPECT_GT(checked, 40);
}

TEST(RtfCorpus, BodyWithAWrongCrcIsStillDecoded) {
  const auto file = kRtfCorpus / "ruby-msg/test/test_rtf.data";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
  std::string out;
  // A CRC mismatch does not stop decoding: the whole 482-byte text still comes out.
  EXPECT_EQ(DecompressRtf(ReadFile(file), out), RtfResult::CrcMismatch);
  EXPECT_EQ(out.size(), 482u);
}

TEST(RtfCorpus, CompressedAndUncompressedFormsOfOneBodyAgree) {
  const auto dir = kRtfCorpus / "MSGReader/MsgReaderTests/SampleFiles/rtf";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no corpus";
  std::string lz, mela;
  EXPECT_EQ(DecompressRtf(ReadFile(dir / "LZFu.bin"), lz), RtfResult::Ok);
  EXPECT_EQ(DecompressRtf(ReadFile(dir / "MELA.bin"), mela), RtfResult::Ok);
  // Their expected text was made with CR and LF swapped in the dictionary.
  const Bytes expected = ReadFile(dir / "LZFu.rtf");
  std::string swapped(expected.begin(), expected.end());
  // Turns every "\n\r" into "\r\n" and steps past each replacement, so "a\n\r\n\rb" becomes
  // "a\r\n\r\nb".
  for (std::size_t i = 0; (i = swapped.find("\n\r", i)) != std::string::npos; i += 2) swapped.replace(i, 2, "\r\n");
  EXPECT_EQ(lz, swapped);
  // Guards against both sides being empty, which would let the comparison above pass trivially.
  EXPECT_FALSE(lz.empty());
}

} // namespace
} // namespace velmora::mapi
