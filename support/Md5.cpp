/*
 * Hashes bytes in one OpenSSL EVP_Digest call and writes each digest byte as two lower-case hex
 * digits, high half first, so 0x3a becomes "3a".
 */
#include "Md5.h"

#include <openssl/evp.h>

namespace velmora {

TMD5Digest MD5String(std::string_view bytes)
{
    TMD5Digest digest{};
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr);
    return digest;
}

std::string MD5DigestToStr(const TMD5Digest& digest)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    s.reserve(32);
    for (unsigned char b : digest) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

} // namespace velmora
