#pragma once
// Compressed RTF (the PR_RTF_COMPRESSED value): a 16-byte header (compressed
// size, raw size, type "LZFu" or "MELA", CRC) followed by either LZ-compressed
// data over a 4096-byte dictionary primed with a fixed RTF preamble, or the raw
// bytes. The decoder never reads or writes outside its buffers, whatever the
// header claims.
#include "platform/mapi/Mapi.h"

#include <cstdint>
#include <span>
#include <string>

namespace velmora::mapi {

enum class RtfResult {
  Ok,           // decoded to the declared size, CRC right (or not applicable)
  CrcMismatch,  // decoded, but the stored CRC differs: the text is still usable
  Truncated,    // the data ended before the declared size or end marker: what was decoded is kept
  BadHeader,    // shorter than a header: nothing decoded
  UnknownType,  // neither "LZFu" nor "MELA": nothing decoded
};

// Decodes one compressed-RTF value into `out` (replaced). The output is at most
// the raw size the header declares; a compressed size larger than the data is
// limited to the data.
RtfResult DecompressRtf(std::span<const std::uint8_t> compressed, std::string& out);

// The CRC of the format (CRC-32 polynomial, start value 0, no final inversion).
std::uint32_t RtfCrc(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

// Takes the place of mapi32's WrapCompressedRTFStream: reads the whole of
// `compressed` (a PR_RTF_COMPRESSED stream; the caller keeps its reference) and
// gives a stream of the decompressed RTF. Fails with MAPI_E_CORRUPT_DATA for a
// bad header or an unknown type; a CRC mismatch or truncated data still yields
// what could be decoded. `flags` must be 0 (reading only).
HRESULT WrapCompressedRTFStream(IStream* compressed, ULONG flags, IStream** uncompressed);

} // namespace velmora::mapi
