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

inline std::string Le(std::uint32_t v, int bytes)
{
    std::string out;
    PutLe(out, v, bytes);
    return out;
}

// One MAPI property of a variable-size type (PT_STRING8 0x001E, PT_UNICODE
// 0x001F, PT_BINARY 0x0102, PT_OBJECT 0x000D), padded as the format has it.
inline std::string Property(std::uint16_t type, std::uint16_t id, const std::string& value)
{
    std::string out = Le(type, 2) + Le(id, 2) + Le(1, 4) + Le(static_cast<std::uint32_t>(value.size()), 4) + value;
    out.append((4 - value.size() % 4) % 4, '\0');
    return out;
}

// A PT_LONG property.
inline std::string LongProperty(std::uint16_t id, std::uint32_t value)
{
    return Le(0x0003, 2) + Le(id, 2) + Le(value, 4);
}

inline std::string PropertyList(const std::vector<std::string>& props)
{
    std::string out = Le(static_cast<std::uint32_t>(props.size()), 4);
    for (const std::string& p : props) out += p;
    return out;
}

// The stream's opening: signature, key and the version attribute.
inline std::string TnefHead()
{
    std::string out = Le(0x223E9F78, 4) + Le(0x0001, 2);
    Attribute(out, 1, 0x00089006, std::string("\0\0\1\0", 4));
    return out;
}

// With compressedRtf, the message's properties carry it as PR_RTF_COMPRESSED.
inline std::string TnefStream(const std::vector<std::pair<std::string, std::string>>& files,
                              const std::string& compressedRtf = {})
{
    std::string out = TnefHead();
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
