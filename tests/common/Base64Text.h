#pragma once
// Base64 with CR LF after every 76 characters, as mail writers wrap it: the
// tests build their messages with it, independent of the decoder under test.
#include <cstddef>
#include <string>

namespace velmora::test {

inline std::string Base64(const std::string& data)
{
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
        if (i + 2 < data.size()) v |= static_cast<unsigned char>(data[i + 2]);
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += i + 1 < data.size() ? abc[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? abc[v & 63] : '=';
        if (out.size() % 77 == 76) out += "\r\n";
    }
    return out;
}

} // namespace velmora::test
