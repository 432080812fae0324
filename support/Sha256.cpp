/*
 * Wraps an OpenSSL EVP context for SHA-256 in a private struct, so the header needs no OpenSSL
 * include. The constructor starts the digest, Update feeds pieces and counts their bytes, and
 * HexDigest finishes the digest, starts a new one and writes the result as hex.
 */
#include "Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace velmora {

struct TSha256::TContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~TContext() { EVP_MD_CTX_free(ctx); }
};

TSha256::TSha256() : context_(std::make_unique<TContext>()) {
    if (!context_->ctx || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

TSha256::~TSha256() = default;

void TSha256::Update(std::string_view piece) {
    if (piece.empty())
        return;
    EVP_DigestUpdate(context_->ctx, piece.data(), piece.size());
    size_ += piece.size();
}

std::string TSha256::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->ctx, digest, &length);
    // Starting a new digest right after finishing lets the same object hash the next content
    // without being rebuilt; size_ restarts with it.
    EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr);
    size_ = 0;
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        s += hex[digest[i] >> 4];
        s += hex[digest[i] & 15];
    }
    return s;
}

std::string Sha256Hex(std::string_view bytes) {
    TSha256 sha;
    sha.Update(bytes);
    return sha.HexDigest();
}

} // namespace velmora
