// Feeds arbitrary bytes to the winmail.dat reader, then its RTF body to the RTF
// decompressor and decoder, as a run that downloads linked files does. A damaged
// stream is an expected answer; a crash, a sanitizer report or a line on standard
// output (the library's complaints are kept for the log) is a fault.
#include "mime/TnefReader.h"
#include "platform/mapi/Deencapsulate.h"
#include "platform/mapi/Rtf.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const velmora::TTnefContents contents =
        velmora::ReadTnef(std::string_view(reinterpret_cast<const char*>(data), size));
    std::size_t total = 0;
    for (const velmora::TTnefFile& file : contents.Files) total += file.Name.size() + file.Data.size();
    for (const std::string& line : contents.Complaints) total += line.size();
    std::string rtf;
    const auto body = std::span(reinterpret_cast<const std::uint8_t*>(contents.CompressedRtf.data()),
                                contents.CompressedRtf.size());
    if (!body.empty() && velmora::mapi::DecompressRtf(body, rtf) != velmora::mapi::RtfResult::BadHeader)
        total += velmora::DeencapsulateRtf(rtf).size();
    (void)total;
    return 0;
}
