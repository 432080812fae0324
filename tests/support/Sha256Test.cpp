/*
 * Checks the SHA-256 helpers against published digests, both in one call and fed in pieces.
 */
#include "support/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

// FIPS 180-2 test vectors.
TEST(Sha256, KnownDigests) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, PiecesGiveTheDigestOfTheWholeAndTheObjectStartsAfresh) {
    const std::string whole(100000, 'a');
    TSha256 sha;
    // Pieces of 4095 bytes, 24 whole ones and a last one of 1720, end away from any 64-byte block
    // boundary; HexDigest then resets the object, so Size reads zero and new input starts afresh.
    for (std::size_t at = 0; at < whole.size(); at += 4095)
        sha.Update(std::string_view(whole).substr(at, 4095));
    EXPECT_EQ(sha.Size(), whole.size());
    EXPECT_EQ(sha.HexDigest(), Sha256Hex(whole));
    EXPECT_EQ(sha.Size(), 0u);
    sha.Update("abc");
    EXPECT_EQ(sha.HexDigest(), Sha256Hex("abc"));
}

} // namespace
} // namespace velmora
