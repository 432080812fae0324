#include "ZepMIME.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif
#include <string>

namespace velmora {

EListError::EListError(std::size_t index)
    : EMimeError("List index out of bounds (" + std::to_string(index) + ")")
{
}

namespace {

constexpr unsigned char Skip = 254; // CR and LF: not a symbol
constexpr unsigned char Pad = 64;
constexpr unsigned char Bad = 255;

struct Base64Table {
    unsigned char value[256];
    constexpr Base64Table() : value()
    {
        for (int i = 0; i < 256; ++i) value[i] = Bad;
        for (int i = 0; i < 26; ++i) {
            value['A' + i] = static_cast<unsigned char>(i);
            value['a' + i] = static_cast<unsigned char>(26 + i);
        }
        for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<unsigned char>(52 + i);
        value[static_cast<unsigned char>('+')] = 62;
        value[static_cast<unsigned char>('/')] = 63;
        value[static_cast<unsigned char>('=')] = Pad;
        value[static_cast<unsigned char>('\r')] = Skip;
        value[static_cast<unsigned char>('\n')] = Skip;
    }
};
constexpr Base64Table kBase64;

// The symbol values shifted to their place in a group's 24 bits, one table per
// position in the group, so that a group is four lookups joined by OR. Anything
// but a symbol (pad, CR, LF, a byte outside the alphabet) sets NotSymbol instead,
// which survives the OR and sends the group to the careful path.
constexpr std::uint32_t NotSymbol = 1u << 31;
struct Base64PlacedTable {
    std::uint32_t value[4][256];
    constexpr Base64PlacedTable() : value()
    {
        for (int position = 0; position < 4; ++position)
            for (int c = 0; c < 256; ++c) {
                const unsigned v = kBase64.value[c];
                value[position][c] = v >= Pad ? NotSymbol : v << (18 - 6 * position);
            }
    }
};
constexpr Base64PlacedTable kPlaced;

inline std::uint32_t PlacedGroup(const unsigned char* in)
{
    return kPlaced.value[0][in[0]] | kPlaced.value[1][in[1]] | kPlaced.value[2][in[2]] |
           kPlaced.value[3][in[3]];
}

// Stores the three bytes of a group's bits; writes a fourth byte after them,
// which the next group or the caller's cut overwrites.
inline void StoreGroup(char* out, std::uint32_t bits)
{
    const std::uint32_t bytes = __builtin_bswap32(bits << 8);
    std::memcpy(out, &bytes, 4);
}

// Appends the bytes of one complete group. Out-of-alphabet symbols (255) take part
// in the arithmetic like any value; every byte is taken modulo 256.
inline char* EmitGroup(char* out, unsigned s1, unsigned s2, unsigned s3, unsigned s4)
{
    if (s1 == Pad) return out;
    if (s3 == Pad) {
        *out++ = static_cast<char>((s1 * 4 + s2 / 16) & 0xFF);
        return out;
    }
    if (s4 == Pad) {
        *out++ = static_cast<char>((s1 * 4 + s2 / 16) & 0xFF);
        *out++ = static_cast<char>((s2 * 16 + s3 / 4) & 0xFF);
        return out;
    }
    *out++ = static_cast<char>((s1 * 4 + s2 / 16) & 0xFF);
    *out++ = static_cast<char>((s2 * 16 + s3 / 4) & 0xFF);
    *out++ = static_cast<char>((s3 * 64 + s4) & 0xFF);
    return out;
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen symbols at a time with byte shuffles (SSSE3, which every x86-64 processor
// of the last fifteen years has; asked at run time). A byte is a symbol when the
// bit of its high half's class is not set in the mask of its low half; the value
// is the byte plus an offset chosen by its high half ('/' takes the place below
// '+', which shares its high half). Both tables come from kBase64.
struct Base64NibbleTables {
    unsigned char invalidBits[16] = {};  // by low half: classes where it is no symbol
    unsigned char classBit[16] = {};     // by high half
    signed char offset[16] = {};         // by high half ('/' one lower)
    constexpr Base64NibbleTables()
    {
        // Eight bits for sixteen high halves: 0 and 1 share one, 8 to 15 another,
        // as none of them holds a symbol.
        for (int high = 0; high < 16; ++high)
            classBit[high] = static_cast<unsigned char>(high < 2 ? 0x01 : high < 8 ? 1 << (high - 1) : 0x80);
        for (int c = 0; c < 256; ++c) {
            if (kBase64.value[c] >= Pad) {
                invalidBits[c & 15] |= classBit[c >> 4];
                continue;
            }
            if (c < 0x20 || c >= 0x80) throw "a symbol in a shared class";
            const int at = (c >> 4) - (c == '/' ? 1 : 0);
            const auto value = static_cast<signed char>(kBase64.value[c] - c);
            if (offset[at] != 0 && offset[at] != value) throw "two offsets for one high half";
            offset[at] = value;
        }
    }
};
constexpr Base64NibbleTables kNibbles;

// Decodes whole blocks of sixteen symbols from in[i] while they are all symbols,
// writing exactly twelve bytes each; answers the new output end and moves i.
__attribute__((target("ssse3"))) char* DecodeSymbolBlocks(const unsigned char* in, std::size_t n,
                                                          std::size_t& i, char* out)
{
    const __m128i invalidBits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNibbles.invalidBits));
    const __m128i classBit = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNibbles.classBit));
    const __m128i offsets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNibbles.offset));
    const __m128i lowHalf = _mm_set1_epi8(0x0F);
    const __m128i slash = _mm_set1_epi8('/');
    // Big-endian order of the three bytes of each group, groups packed together.
    const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    for (; i + 16 <= n; i += 16, out += 12) {
        const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i high = _mm_and_si128(_mm_srli_epi32(text, 4), lowHalf);
        const __m128i low = _mm_and_si128(text, lowHalf);
        const __m128i invalid =
            _mm_and_si128(_mm_shuffle_epi8(invalidBits, low), _mm_shuffle_epi8(classBit, high));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(invalid, _mm_setzero_si128())) != 0xFFFF) break;
        // cmpeq gives -1 for '/': one offset lower.
        const __m128i offset = _mm_shuffle_epi8(offsets, _mm_add_epi8(high, _mm_cmpeq_epi8(text, slash)));
        const __m128i values = _mm_add_epi8(text, offset);
        // Two symbols to 12 bits per 16-bit word, two words to 24 bits per group.
        const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
        const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        const __m128i bytes = _mm_shuffle_epi8(groups, pack);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
        const std::uint32_t last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
        std::memcpy(out + 8, &last, 4);
    }
    return out;
}

bool HasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// Decodes in into out (room for at least 3 * (in.size() + 3) / 4 + 3 bytes), keeping
// the incomplete group in group/groupCount. Answers the end of the output. The
// fast path may write one byte past that end (never past the room asked for: a
// group's three bytes always had their symbols in the input).
char* DecodeBase64(const unsigned char* in, std::size_t n, char* out,
                   unsigned char (&group)[4], std::size_t& groupCount)
{
    std::size_t i = 0;
    // Finish a group left over by the previous piece.
    while (groupCount != 0 && i < n) {
        const unsigned char v = kBase64.value[in[i++]];
        if (v == Skip) continue;
        group[groupCount++] = v;
        if (groupCount == 4) {
            out = EmitGroup(out, group[0], group[1], group[2], group[3]);
            groupCount = 0;
        }
    }
#if defined(__x86_64__) || defined(__i386__)
    const bool blocks = HasSsse3();
#endif
    for (;;) {
        // Fast path: groups of four symbols, none of them a pad; four groups
        // (most of a 76-character line) per test.
#if defined(__x86_64__) || defined(__i386__)
        if (blocks) out = DecodeSymbolBlocks(in, n, i, out);
#endif
        while (i + 16 <= n) {
            const std::uint32_t g0 = PlacedGroup(in + i);
            const std::uint32_t g1 = PlacedGroup(in + i + 4);
            const std::uint32_t g2 = PlacedGroup(in + i + 8);
            const std::uint32_t g3 = PlacedGroup(in + i + 12);
            if (((g0 | g1 | g2 | g3) & NotSymbol) != 0) break;
            StoreGroup(out, g0);
            StoreGroup(out + 3, g1);
            StoreGroup(out + 6, g2);
            StoreGroup(out + 9, g3);
            out += 12;
            i += 16;
        }
        while (i + 4 <= n) {
            const std::uint32_t bits = PlacedGroup(in + i);
            if ((bits & NotSymbol) != 0) break;
            StoreGroup(out, bits);
            out += 3;
            i += 4;
        }
        if (i >= n) break;
        // Slow path: one symbol at a time until a group completes.
        do {
            const unsigned char v = kBase64.value[in[i++]];
            if (v == Skip) continue;
            group[groupCount++] = v;
            if (groupCount == 4) {
                out = EmitGroup(out, group[0], group[1], group[2], group[3]);
                groupCount = 0;
                break;
            }
        } while (i < n);
        if (i >= n) break;
    }
    return out;
}

} // namespace

TBase64DecodingStream::TBase64DecodingStream(TStream& destination) : dest_(destination) {}

std::size_t TBase64DecodingStream::Write(const void* buffer, std::size_t count)
{
    if (count == 0) return 0;
    const auto* in = static_cast<const unsigned char*>(buffer);
    // Decode in bounded slices so that a huge piece needs no second copy of its size.
    constexpr std::size_t Slice = 1 << 16;
    char out[Slice / 4 * 3 + 16];
    std::size_t written = 0;
    try {
        unsigned char group[4] = {group_[0], group_[1], group_[2], group_[3]};
        for (std::size_t at = 0; at < count; at += Slice) {
            const std::size_t n = count - at < Slice ? count - at : Slice;
            char* end = DecodeBase64(in + at, n, out, group, groupCount_);
            const std::size_t produced = static_cast<std::size_t>(end - out);
            for (int k = 0; k < 4; ++k) group_[k] = group[k];
            if (produced != 0) written += dest_.Write(out, produced);
        }
    } catch (const std::exception&) {
        return 0;
    }
    return written;
}

std::size_t TBase64DecodingStream::Read(void* buffer, std::size_t count)
{
    return dest_.Read(buffer, count);
}

std::int64_t TBase64DecodingStream::Seek(std::int64_t, TSeekOrigin)
{
    throw EStreamError("Invalid stream operation");
}

char* TBase64Decoder::Decode(std::string_view piece, char* out)
{
    return DecodeBase64(reinterpret_cast<const unsigned char*>(piece.data()), piece.size(), out, group_,
                        groupCount_);
}

std::string Base64DecodeText(std::string_view text)
{
    std::string out;
    out.resize(TBase64Decoder::MaxDecodedSize(text.size()));
    TBase64Decoder decoder;
    char* end = decoder.Decode(text, out.data());
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

namespace {

inline int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decodes [in, end) into out (which may equal in: the output never overtakes the
// input). Answers the number of bytes written.
std::size_t DecodeQP(const char* in, const char* end, char* out)
{
    char* const start = out;
    while (in < end) {
        const char* eq = static_cast<const char*>(std::memchr(in, '=', static_cast<std::size_t>(end - in)));
        const char* stop = eq ? eq : end;
        const std::size_t run = static_cast<std::size_t>(stop - in);
        if (out != in) std::memmove(out, in, run);
        out += run;
        in = stop;
        if (!eq) break;
        // in points at "=".
        if (end - in < 2) break; // a final "=" ends decoding
        const char c1 = in[1];
        if (c1 == '\r' || c1 == '\n') {
            // Soft line break: "=", the line-end character and the one after it go.
            in += end - in >= 3 ? 3 : end - in;
            continue;
        }
        if (end - in < 3) break; // "=" and one character at the end: both dropped
        const int h = HexValue(static_cast<unsigned char>(c1));
        const int l = HexValue(static_cast<unsigned char>(in[2]));
        *out++ = (h < 0 || l < 0) ? '@' : static_cast<char>(h * 16 + l);
        in += 3;
    }
    return static_cast<std::size_t>(out - start);
}

} // namespace

char* TQPCodec::QuotedPrintableDecode(char* buffer, int& length) const
{
    length = 0;
    if (buffer == nullptr) return buffer;
    const std::size_t n = std::strlen(buffer);
    const std::size_t decoded = DecodeQP(buffer, buffer + n, buffer);
    buffer[decoded] = '\0';
    length = static_cast<int>(decoded);
    return buffer;
}

std::string TQPCodec::Decode(std::string_view text)
{
    std::string out(text);
    DecodeInPlace(out);
    return out;
}

void TQPCodec::DecodeInPlace(std::string& text)
{
    text.resize(DecodeQP(text.data(), text.data() + text.size(), text.data()));
}

} // namespace velmora
