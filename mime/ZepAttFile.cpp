#include "ZepAttFile.h"

#include "support/ContentTypes.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace velmora {

EUUDecodeError::EUUDecodeError(char c)
    : EMimeError(std::string("UUDecode encountered an invalid character: ") + c)
{
}

EAttachedFileError::EAttachedFileError() : EMimeError("AttachedFile.Body = nil") {}

TAttachedFile::TAttachedFile() : BodyBin(std::make_unique<TMemoryStream>()) {}

TAttachedFile::~TAttachedFile()
{
    if (BodyBin) BodyBin->Clear();
}

TMemoryStream& TAttachedFile::GetBodyBin()
{
    if (!BodyBin) throw EAttachedFileError();
    BodyBin->SetPosition(0);
    return *BodyBin;
}

void TAttachedFile::SaveToFile(const std::string& path)
{
    if (!BodyBin) throw EAttachedFileError();
    BodyBin->SaveToFile(path);
}

void TAttachedFile::SaveToStream(TStream& stream)
{
    if (!BodyBin) throw EAttachedFileError();
    BodyBin->SaveToStream(stream);
}

void TAttachedFile::Base64Decode(TLineSpan lines)
{
    std::size_t encodedSize = 0;
    for (const std::string_view line : lines) encodedSize += line.size();
    // One buffer of the largest size the lines can give, cut to what they gave.
    std::string out;
    out.resize(TBase64Decoder::MaxDecodedSize(encodedSize));
    TBase64Decoder decoder;
    char* end = out.data();
    for (const std::string_view line : lines) end = decoder.Decode(line, end);
    out.resize(static_cast<std::size_t>(end - out.data()));
    auto decoded = std::make_unique<TMemoryStream>();
    decoded->Assign(std::move(out));
    BodyBin = std::move(decoded);
}

void TAttachedFile::Base64Decode()
{
    Base64Decode(LineViewsOf(EncodedLines));
}

namespace {

// Symbol values of a line-encoding alphabet; -1 for a character outside it.
struct LineAlphabet {
    signed char value[256];
};

constexpr LineAlphabet MakeUUAlphabet()
{
    LineAlphabet a{};
    for (int c = 0; c < 256; ++c) a.value[c] = -1;
    a.value[static_cast<unsigned char>('`')] = 0;
    a.value[static_cast<unsigned char>(' ')] = 0;
    for (int c = 33; c <= 95; ++c) a.value[c] = static_cast<signed char>(c - 32);
    return a;
}

constexpr LineAlphabet MakeXXAlphabet()
{
    LineAlphabet a{};
    for (int c = 0; c < 256; ++c) a.value[c] = -1;
    constexpr char symbols[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 64; ++i) a.value[static_cast<unsigned char>(symbols[i])] = static_cast<signed char>(i);
    a.value[static_cast<unsigned char>(' ')] = 0;
    return a;
}

constexpr LineAlphabet kUU = MakeUUAlphabet();
constexpr LineAlphabet kXX = MakeXXAlphabet();

constexpr std::size_t LineBytes = 45;   // one line holds at most 45 bytes
constexpr std::size_t LineSymbols = 60; // ... written as 60 symbols of 6 bits

// Decodes the data symbols of one line (after its count character) and appends its
// first count bytes to out. A symbol outside the alphabet moves the bit position by
// one bit and sets nothing; nothing beyond the 45-byte line buffer is touched.
void DecodeLine(std::string_view line, int count, const LineAlphabet& alphabet, std::string& out)
{
    unsigned char buffer[LineBytes] = {};
    std::size_t symbols = count == static_cast<int>(LineBytes) ? LineSymbols : line.size() - 1;
    if (symbols > line.size() - 1) symbols = line.size() - 1;
    if (symbols > LineSymbols) symbols = LineSymbols;
    // Bits are gathered most significant first and flushed a byte at a time; a
    // symbol outside the alphabet stands for one zero bit.
    std::uint32_t pending = 0;
    int pendingBits = 0;
    std::size_t filled = 0;
    std::size_t i = 1;
    // Whole groups of four symbols in the alphabet, as nearly every line has, give
    // three bytes each and leave no bits over: the same as gathering bit by bit.
    while (i + 3 <= symbols && filled + 3 <= LineBytes) {
        const int a = alphabet.value[static_cast<unsigned char>(line[i])];
        const int b = alphabet.value[static_cast<unsigned char>(line[i + 1])];
        const int c = alphabet.value[static_cast<unsigned char>(line[i + 2])];
        const int d = alphabet.value[static_cast<unsigned char>(line[i + 3])];
        if ((a | b | c | d) < 0) break;
        const auto bits = static_cast<std::uint32_t>((a << 18) | (b << 12) | (c << 6) | d);
        buffer[filled++] = static_cast<unsigned char>(bits >> 16);
        buffer[filled++] = static_cast<unsigned char>(bits >> 8);
        buffer[filled++] = static_cast<unsigned char>(bits);
        i += 4;
    }
    for (; i <= symbols && filled < LineBytes; ++i) {
        const int v = alphabet.value[static_cast<unsigned char>(line[i])];
        if (v < 0) {
            pending <<= 1;
            pendingBits += 1;
        } else {
            pending = (pending << 6) | static_cast<std::uint32_t>(v);
            pendingBits += 6;
        }
        while (pendingBits >= 8 && filled < LineBytes) {
            pendingBits -= 8;
            buffer[filled++] = static_cast<unsigned char>(pending >> pendingBits);
        }
        pending &= (1u << pendingBits) - 1;
    }
    if (pendingBits > 0 && filled < LineBytes)
        buffer[filled] = static_cast<unsigned char>(pending << (8 - pendingBits));
    const std::size_t n = count > static_cast<int>(LineBytes) ? LineBytes : static_cast<std::size_t>(count);
    out.append(reinterpret_cast<const char*>(buffer), n);
}

// A well-formed line of 61 symbols gives 45 bytes: the encoded size is a close
// upper bound of the decoded one, and it keeps a hostile text from reserving more
// than it is.
std::size_t EncodedSize(TLineSpan lines)
{
    std::size_t size = 0;
    for (const std::string_view line : lines) size += line.size();
    return size;
}

void Pause(bool slow, std::size_t lineNumber)
{
    if (slow && lineNumber % LineBytes == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

void TAttachedFile::UUDecode(TLineSpan lines)
{
    if (!BodyBin) BodyBin = std::make_unique<TMemoryStream>();
    std::string out;
    // The output decoded so far replaces the body even when a line is rejected.
    struct Commit {
        TMemoryStream& body;
        std::string& out;
        ~Commit() { body.Assign(std::move(out)); }
    } commit{*BodyBin, out};

    if (lines.size() < 2) throw EListError(1);
    out.reserve(EncodedSize(lines));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (i > 1 && (line == "end" || line == "`")) break;
        // An empty line has no count character; it carries no data.
        if (!line.empty()) {
            const int count = kUU.value[static_cast<unsigned char>(line[0])];
            if (count < 0) throw EUUDecodeError(line[0]);
            DecodeLine(line, count, kUU, out);
        }
        Pause(SlowCoding, i + 1);
    }
}

void TAttachedFile::UUDecode()
{
    UUDecode(LineViewsOf(EncodedLines));
}

void TAttachedFile::XXDecode(TLineSpan lines)
{
    if (!BodyBin) BodyBin = std::make_unique<TMemoryStream>();
    std::string out;
    out.reserve(EncodedSize(lines));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (i > 1 && (line == "end" || line == "+")) break;
        bool valid = !line.empty();
        for (const char c : line) {
            if (kXX.value[static_cast<unsigned char>(c)] < 0) {
                valid = false;
                break;
            }
        }
        if (valid) DecodeLine(line, kXX.value[static_cast<unsigned char>(line[0])], kXX, out);
        Pause(SlowCoding, i + 1);
    }
    BodyBin->Assign(std::move(out));
}

void TAttachedFile::XXDecode()
{
    XXDecode(LineViewsOf(EncodedLines));
}

TAttachedFiles::TAttachedFiles() = default;
TAttachedFiles::~TAttachedFiles() = default;

TAttachedFile& TAttachedFiles::Add(const std::string& name, const std::string& contentId)
{
    auto file = std::make_unique<TAttachedFile>();
    // Any run of dots becomes one dot, so a name cannot climb directories.
    std::string collapsed;
    collapsed.reserve(name.size());
    for (const char c : name) {
        if (c == '.' && !collapsed.empty() && collapsed.back() == '.') continue;
        collapsed += c;
    }
    const std::size_t cut = collapsed.find_last_of("\\:");
    file->FileName = cut == std::string::npos ? collapsed : collapsed.substr(cut + 1);
    file->SourcePath = collapsed;
    file->MIMEType = GetMIMEType(collapsed);
    file->SlowCoding = SlowCoding;
    file->ContentId = contentId;
    items_.push_back(std::move(file));
    return *items_.back();
}

TAttachedFile& TAttachedFiles::GetItem(std::size_t index)
{
    if (index >= items_.size()) throw EListError(index);
    return *items_[index];
}

const TAttachedFile& TAttachedFiles::GetItem(std::size_t index) const
{
    if (index >= items_.size()) throw EListError(index);
    return *items_[index];
}

void TAttachedFiles::SetItem(std::size_t index, std::unique_ptr<TAttachedFile> file)
{
    if (index >= items_.size() || !file) throw EListError(index);
    items_[index] = std::move(file);
}

std::string TAttachedFiles::GetMIMEType(const std::string& name)
{
    const std::size_t p = name.find_last_of(".\\:");
    if (p == std::string::npos || name[p] != '.') return std::string(DefaultContentType);
    const std::string type = ContentTypeOfExtension(std::string_view(name).substr(p));
    return type.empty() ? std::string(DefaultContentType) : type;
}

} // namespace velmora
