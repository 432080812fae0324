// Compressed-RTF decoding of arbitrary bytes: headers whose sizes lie, cut
// data, references anywhere in the dictionary. The decoder must stay inside its
// buffers and never return more than the declared size.
#include "platform/mapi/Backend.h"
#include "platform/mapi/Rtf.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::mapi;
  std::string out;
  const RtfResult r = DecompressRtf(std::span(data, size), out);
  if (size >= 16) {
    const std::uint32_t raw = std::uint32_t(data[4]) | (std::uint32_t(data[5]) << 8) |
                              (std::uint32_t(data[6]) << 16) | (std::uint32_t(data[7]) << 24);
    if (out.size() > raw) std::abort();
  } else if (r != RtfResult::BadHeader || !out.empty()) {
    std::abort();
  }

  // The same bytes through the stream form must give the same text.
  IStream* source = backend::NewMemoryStream(std::string(reinterpret_cast<const char*>(data), size));
  IStream* rtf = nullptr;
  if (SUCCEEDED(WrapCompressedRTFStream(source, 0, &rtf))) {
    std::string streamed;
    char buf[4096];
    ULONG got = 0;
    while (SUCCEEDED(rtf->Read(buf, sizeof buf, &got)) && got) streamed.append(buf, got);
    if (streamed != out) std::abort();
    rtf->Release();
  }
  source->Release();
  return 0;
}
