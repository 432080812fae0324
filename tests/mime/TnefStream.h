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

// With compressedRtf, the message's properties carry it as PR_RTF_COMPRESSED.
inline std::string TnefStream(const std::vector<std::pair<std::string, std::string>>& files,
                              const std::string& compressedRtf = {})
{
    std::string out;
    PutLe(out, 0x223E9F78, 4);
    PutLe(out, 0x0001, 2);
    Attribute(out, 1, 0x00089006, std::string("\0\0\1\0", 4)); // version
    if (!compressedRtf.empty()) {
        std::string props;
        PutLe(props, 1, 4);      // one property
        PutLe(props, 0x0102, 2); // PT_BINARY
        PutLe(props, 0x1009, 2); // PR_RTF_COMPRESSED
        PutLe(props, 1, 4);      // one value
        PutLe(props, static_cast<std::uint32_t>(compressedRtf.size()), 4);
        props += compressedRtf;
        props.append((4 - compressedRtf.size() % 4) % 4, '\0');
        Attribute(out, 1, 0x00069003, props);
    }
    for (const auto& [title, data] : files) {
        Attribute(out, 2, 0x00069002, std::string(14, '\0')); // starts an attachment
        Attribute(out, 2, 0x00018010, title + '\0');
        Attribute(out, 2, 0x0006800F, data);
    }
    return out;
}

} // namespace velmora::test
