#pragma once
// Small winmail.dat streams for tests: one attachment per (title, data).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

inline void PutLe(std::string& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void Attribute(std::string& out, int level, std::uint32_t id, const std::string& data)
{
    out += static_cast<char>(level);
    PutLe(out, id, 4);
    PutLe(out, static_cast<std::uint32_t>(data.size()), 4);
    out += data;
    std::uint32_t sum = 0;
    for (unsigned char c : data) sum += c;
    PutLe(out, sum & 0xFFFF, 2);
}

inline std::string TnefStream(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::string out;
    PutLe(out, 0x223E9F78, 4);
    PutLe(out, 0x0001, 2);
    Attribute(out, 1, 0x00089006, std::string("\0\0\1\0", 4)); // version
    for (const auto& [title, data] : files) {
        Attribute(out, 2, 0x00069002, std::string(14, '\0')); // starts an attachment
        Attribute(out, 2, 0x00018010, title + '\0');
        Attribute(out, 2, 0x0006800F, data);
    }
    return out;
}

} // namespace velmora::test
