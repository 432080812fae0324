#pragma once
// Transfer decoders shared by the message parser: a Base64 decoding stream that
// takes its input in pieces of any size, and the quoted-printable decoder.
#include "support/Stream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora {

// Base of every error the message parser raises. The per-message step catches it
// and keeps what was parsed until then.
class EMimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An index past the end of one of the parser's lists (line lists, address lists,
// attached files). Text: "List index out of bounds (<index>)".
class EListError : public EMimeError {
public:
    explicit EListError(std::size_t index);
};

// Write-only stream that decodes Base64 (RFC 2045 alphabet) into a destination
// stream it does not own. CR and LF are skipped; any other byte outside the
// alphabet counts as the value 255 and is never rejected; a pad does not end
// decoding, so groups after it are decoded too. Symbols of an incomplete group
// wait for the next Write.
class TBase64DecodingStream : public TStream {
public:
    explicit TBase64DecodingStream(TStream& destination);

    // Decodes count bytes; answers the number of bytes written to the destination by
    // this call (0 when writing to the destination failed).
    std::size_t Write(const void* buffer, std::size_t count) override;
    using TStream::Write;
    // Reads from the destination stream.
    std::size_t Read(void* buffer, std::size_t count) override;
    // Throws EStreamError("Invalid stream operation").
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

    // Number of symbols of an incomplete group still waiting (0 to 3).
    std::size_t PendingSymbols() const { return groupCount_; }

private:
    TStream& dest_;
    std::array<unsigned char, 4> group_{};
    std::size_t groupCount_ = 0;
};

// Base64 (the same rules as the stream) decoded straight into the caller's buffer,
// the text given in pieces of any size (lines, for example).
class TBase64Decoder {
public:
    // Room the output of count input bytes needs, over all pieces so far: the
    // output of a sequence of pieces fits in MaxDecodedSize of their total size.
    static constexpr std::size_t MaxDecodedSize(std::size_t count) { return count / 4 * 3 + 3; }
    // Decodes piece to out and answers the end of what was written.
    char* Decode(std::string_view piece, char* out);

private:
    unsigned char group_[4] = {};
    std::size_t groupCount_ = 0;
};

// Decodes a whole Base64 text at once (the same rules as the stream).
std::string Base64DecodeText(std::string_view text);

// Quoted-printable decoder (stateless).
class TQPCodec {
public:
    // Decodes the zero-terminated text in buffer in place and answers buffer, again
    // zero-terminated; length receives the number of decoded bytes. "=" CR or "=" LF
    // drops itself, that character and the one after it; "=XY" gives the byte XY
    // (either letter case) or "@" when XY is not hexadecimal; an "=" with fewer than
    // two characters after it ends the text. Nothing else changes.
    char* QuotedPrintableDecode(char* buffer, int& length) const;

    // The same rules over a byte string of known length; a zero byte in text is
    // copied like any other byte rather than ending the text.
    static std::string Decode(std::string_view text);
    // The same, decoding text where it is.
    static void DecodeInPlace(std::string& text);
};

} // namespace velmora
