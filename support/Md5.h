#pragma once
// MD5 of 8-bit text, for keys that name history records.
#include <array>
#include <string>
#include <string_view>

namespace velmora {

using TMD5Digest = std::array<unsigned char, 16>;

TMD5Digest MD5String(std::string_view bytes);
// Lower-case hexadecimal, 32 characters.
std::string MD5DigestToStr(const TMD5Digest& digest);

} // namespace velmora
