// Feeds arbitrary bytes to our own winmail.dat reader alone (fuzz_tnef goes
// through libytnef first, whose faults would hide ours), including the streams
// of attached messages it reads inside a stream. A damaged stream is an expected
// answer; a crash, a sanitizer report or a file larger than the input is a fault.
#include "mime/TnefReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const velmora::TTnefContents contents =
        velmora::ReadTnefTolerant(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const velmora::TTnefFile& file : contents.Files)
        if (file.Data.size() > size || file.Name.size() > size) std::abort();
    if (contents.CompressedRtf.size() > size) std::abort();
    return 0;
}
