// Feeds arbitrary bytes to the RTF de-encapsulation in every mode. The scan must
// stay inside its input and never grow the text: each rule emits at most as many
// bytes as it consumes.
#include "platform/mapi/Deencapsulate.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view rtf(reinterpret_cast<const char*>(data), size);
    for (const auto mode : {velmora::RtfEncapsulation::Html, velmora::RtfEncapsulation::Text}) {
        if (velmora::DecodeEncapsulatedRtf(rtf, mode).size() > size) std::abort();
    }
    if (velmora::DeencapsulateRtf(rtf).size() > size) std::abort();
    return 0;
}
