// Compressed RTF: header, LZ decoding over a 4096-byte ring dictionary primed
// with the format's fixed preamble, and the uncompressed variant.
#include "platform/mapi/Rtf.h"

#include "platform/mapi/Backend.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace velmora::mapi {
namespace {

// The dictionary's starting content: decoding begins writing at position 207, so early references
// can copy from this text.
constexpr char kPreamble[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
constexpr std::size_t kPreambleSize = sizeof(kPreamble) - 1;
static_assert(kPreambleSize == 207, "the dictionary starts with 207 bytes");

constexpr std::uint32_t kTypeCompressed = 0x75465A4C;    // "LZFu"
constexpr std::uint32_t kTypeUncompressed = 0x414C454D;  // "MELA"
// Four little-endian 32-bit fields: compressed size, raw size, type, CRC.
constexpr std::size_t kHeaderSize = 16;
constexpr std::uint32_t kDictMask = 4095;
// The most output one input byte can give: a control byte and 16 token bytes
// make at most 8 * 17 bytes.
constexpr std::size_t kMaxExpansion = 9;

std::uint32_t U32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// Built once, on first use, with the reflected CRC-32 polynomial, one entry per byte value.
const std::array<std::uint32_t, 256>& CrcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

} // namespace

// Passing an earlier result as crc continues one CRC over data given in pieces.
std::uint32_t RtfCrc(std::span<const std::uint8_t> data, std::uint32_t crc) {
  const auto& t = CrcTable();
  for (std::uint8_t b : data) crc = t[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Bounds the data by the declared and actual sizes, then either copies raw bytes or runs the LZ
// loop into a preallocated buffer; the CRC is checked only for fully decoded compressed data, over
// the header-bounded span.
RtfResult DecompressRtf(std::span<const std::uint8_t> in, std::string& out) {
  out.clear();
  if (in.size() < kHeaderSize) return RtfResult::BadHeader;
  const std::uint32_t compSize = U32(in.data());
  const std::uint32_t rawSize = U32(in.data() + 4);
  const std::uint32_t type = U32(in.data() + 8);
  const std::uint32_t crc = U32(in.data() + 12);
  // The compressed size counts from after its own field; believe it only as far as the data goes.
  const std::size_t available = in.size() - kHeaderSize;
  // Example: compSize 100 with 200 bytes after the header gives 88 data bytes; a compSize below 12
  // gives none.
  const std::size_t declared = compSize >= 12 ? std::size_t(compSize) - 12 : 0;
  const std::span<const std::uint8_t> data = in.subspan(kHeaderSize, std::min(available, declared));

  if (type == kTypeUncompressed) {
    // The raw variant ignores compSize and takes up to rawSize bytes straight after the header,
    // with no CRC check.
    const std::size_t n = std::min<std::size_t>(rawSize, in.size() - kHeaderSize);
    out.assign(reinterpret_cast<const char*>(in.data() + kHeaderSize), n);
    return n < rawSize ? RtfResult::Truncated : RtfResult::Ok;
  }
  if (type != kTypeCompressed) return RtfResult::UnknownType;

  // A huge declared raw size cannot force a huge allocation: rawSize 1000 with 50 data bytes gives
  // cap min(1000, 50 * 9 + 16) = 466.
  const std::size_t cap = std::min<std::size_t>(rawSize, data.size() * kMaxExpansion + 16);
  out.resize(cap);
  char* o = out.data();
  std::size_t written = 0;

  std::uint8_t dict[4096];
  std::memcpy(dict, kPreamble, kPreambleSize);
  std::memset(dict + kPreambleSize, 0, sizeof dict - kPreambleSize);
  std::uint32_t writePos = kPreambleSize;

  const std::uint8_t* p = data.data();
  const std::uint8_t* const end = p + data.size();
  bool finished = false;  // end marker met or the declared size reached
  while (!finished && p < end) {
    // Each control byte governs the next eight items, lowest bit first: a clear bit means one
    // literal byte, a set bit a two-byte reference.
    const std::uint8_t control = *p++;
    for (int bit = 0; bit < 8; ++bit) {
      // Full output counts as finished only when the cap is the declared size, not the expansion
      // bound.
      if (written == cap) {
        finished = cap == rawSize;
        break;
      }
      if (p >= end) break;
      if (!(control & (1u << bit))) {
        const std::uint8_t c = *p++;
        dict[writePos] = c;
        writePos = (writePos + 1) & kDictMask;
        o[written++] = static_cast<char>(c);
        continue;
      }
      if (end - p < 2) {
        p = end;
        break;
      }
      // Big-endian token: the high 12 bits are the dictionary offset, the low 4 bits the length
      // minus 2; 0x1234 gives offset 0x123 and length 6.
      const std::uint32_t token = (std::uint32_t(p[0]) << 8) | p[1];
      p += 2;
      std::uint32_t offset = token >> 4;
      // A reference to the current write position is the end marker.
      if (offset == writePos) {
        finished = true;
        break;
      }
      std::size_t length = (token & 0xF) + 2;
      length = std::min(length, cap - written);
      // Byte by byte: a reference may overlap the bytes it is writing.
      for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = dict[offset];
        offset = (offset + 1) & kDictMask;
        dict[writePos] = c;
        writePos = (writePos + 1) & kDictMask;
        o[written++] = static_cast<char>(c);
      }
    }
  }
  // Data that runs out exactly at the declared size also counts as finished.
  if (written == rawSize) finished = true;
  out.resize(written);
  if (!finished) return RtfResult::Truncated;
  return RtfCrc(data) == crc ? RtfResult::Ok : RtfResult::CrcMismatch;
}

namespace {
HRESULT Decompress(IStream* compressed, IStream** uncompressed);
} // namespace

// Null arguments and nonzero flags fail before anything is read; std::bad_alloc from buffering or
// decoding becomes MAPI_E_NOT_ENOUGH_MEMORY.
HRESULT WrapCompressedRTFStream(IStream* compressed, ULONG flags, IStream** uncompressed) {
  if (!compressed || !uncompressed) return MAPI_E_INVALID_PARAMETER;
  *uncompressed = nullptr;
  if (flags != 0) return MAPI_E_NO_SUPPORT;  // writing compressed RTF is not offered
  try {
    return Decompress(compressed, uncompressed);
  } catch (const std::bad_alloc&) {
    return MAPI_E_NOT_ENOUGH_MEMORY;
  }
}

namespace {

// Reads the source to its end in 16384-byte chunks, then decodes once; Truncated and CrcMismatch
// results still yield a stream holding what was decoded.
HRESULT Decompress(IStream* compressed, IStream** uncompressed) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[16384];
  for (;;) {
    ULONG got = 0;
    HRESULT hr = compressed->Read(buffer, sizeof buffer, &got);
    if (FAILED(hr)) return hr;
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + std::min<ULONG>(got, sizeof buffer));
  }
  std::string text;
  RtfResult r = DecompressRtf(bytes, text);
  if (r == RtfResult::BadHeader || r == RtfResult::UnknownType) return MAPI_E_CORRUPT_DATA;
  *uncompressed = backend::NewMemoryStream(std::move(text));
  return *uncompressed ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
}

} // namespace

} // namespace velmora::mapi
