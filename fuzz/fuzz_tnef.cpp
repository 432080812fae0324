// Feeds arbitrary bytes to the winmail.dat reader. A damaged stream is an expected
// answer; a crash or a sanitizer report is a fault.
#include "mime/TnefReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

// The library prints a line on standard output for every damaged stream.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return std::freopen("/dev/null", "w", stdout) ? 0 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const velmora::TTnefContents contents =
        velmora::ReadTnef(std::string_view(reinterpret_cast<const char*>(data), size));
    std::size_t total = 0;
    for (const velmora::TTnefFile& file : contents.Files) total += file.Name.size() + file.Data.size();
    (void)total;
    return 0;
}
