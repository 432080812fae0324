#pragma once
// SHA-256 of content fed in pieces, for recognising a file already extracted by
// its bytes while they pass through memory on their way to disk.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

class TSha256 {
public:
    TSha256();
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;

    void Update(std::string_view piece);
    // Lower-case hexadecimal of the digest (64 characters); the object starts
    // afresh afterwards.
    std::string HexDigest();
    // Bytes fed since the start (or the last HexDigest).
    std::uint64_t Size() const { return size_; }

private:
    struct TContext;
    std::unique_ptr<TContext> context_;
    std::uint64_t size_ = 0;
};

// The digest of bytes in one call.
std::string Sha256Hex(std::string_view bytes);

} // namespace velmora
