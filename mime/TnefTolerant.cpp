// A winmail.dat reader of our own, for the streams libytnef gives up on: empty
// attributes, a file's data before its name, wrong checksums, trailing bytes.
// Every length the stream declares is checked against the bytes that are there;
// what was read before a stream goes wrong is kept.
#include "mime/TnefReader.h"

#include "mime/Charset.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr std::uint32_t Signature = 0x223E9F78;

// Attribute tags (the low half of an attribute id; the high half is its type,
// which writers do not always agree on).
constexpr std::uint16_t AttAttachData = 0x800F;
constexpr std::uint16_t AttAttachTitle = 0x8010;
constexpr std::uint16_t AttAttachRendData = 0x9002; // starts an attachment
constexpr std::uint16_t AttMsgProps = 0x9003;
constexpr std::uint16_t AttAttachment = 0x9005; // an attachment's MAPI properties

constexpr int LevelMessage = 1;
constexpr int LevelAttachment = 2;

// MAPI property types and ids this reader looks at.
constexpr std::uint16_t PtString8 = 0x001E;
constexpr std::uint16_t PtUnicode = 0x001F;
constexpr std::uint16_t PtBinary = 0x0102;
constexpr std::uint16_t PtObject = 0x000D;
constexpr std::uint16_t MultiValued = 0x1000;
constexpr std::uint16_t PrRtfCompressed = 0x1009;
constexpr std::uint16_t PrDisplayName = 0x3001;
constexpr std::uint16_t PrAttachData = 0x3701;
constexpr std::uint16_t PrAttachFilename = 0x3704;
constexpr std::uint16_t PrAttachLongFilename = 0x3707;

// An attached message holds a stream of its own; deeper ones are left as data.
constexpr int MaxNesting = 8;
// One wrong checksum is worth a line in the log, not one per attribute.
constexpr std::size_t MaxComplaints = 8;

// Little-endian reads that refuse to go past the end.
class TCursor {
public:
    explicit TCursor(std::string_view bytes) : bytes_(bytes) {}
    std::size_t Offset() const { return pos_; }
    std::size_t Left() const { return bytes_.size() - pos_; }
    bool AtEnd() const { return pos_ == bytes_.size(); }
    bool Take(std::size_t n, std::string_view& out)
    {
        if (n > Left()) return false;
        out = bytes_.substr(pos_, n);
        pos_ += n;
        return true;
    }
    bool Skip(std::size_t n)
    {
        std::string_view ignored;
        return Take(n, ignored);
    }
    template <typename T> bool Read(T& value)
    {
        std::string_view b;
        if (!Take(sizeof(T), b)) return false;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t(static_cast<unsigned char>(b[i])) << (8 * i);
        value = static_cast<T>(v);
        return true;
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// Values are padded to a multiple of four bytes.
std::size_t Padded(std::size_t n) { return n + (4 - n % 4) % 4; }

// The bytes one value of a fixed-size type takes; nullopt for types of variable
// size and for types this reader does not know.
std::optional<std::size_t> FixedSize(std::uint16_t type)
{
    switch (type) {
    case 0x0001: // PT_NULL
    case 0x0002: // PT_I2, padded
    case 0x0003: // PT_LONG
    case 0x0004: // PT_FLOAT
    case 0x000A: // PT_ERROR
    case 0x000B: // PT_BOOLEAN, padded
        return 4;
    case 0x0005: // PT_DOUBLE
    case 0x0006: // PT_CURRENCY
    case 0x0007: // PT_APPTIME
    case 0x0014: // PT_I8
    case 0x0040: // PT_SYSTIME
        return 8;
    case 0x0048: // PT_CLSID
        return 16;
    default:
        return std::nullopt;
    }
}

bool IsVariableSize(std::uint16_t type)
{
    return type == PtString8 || type == PtUnicode || type == PtBinary || type == PtObject ||
           type == 0x00FB /* PT_SVREID */;
}

// An 8-bit text up to its first NUL; a UTF-16 one as UTF-8.
std::string Text(std::uint16_t type, std::string_view value)
{
    if (type == PtUnicode) {
        std::size_t units = 0;
        while (2 * units + 1 < value.size() && (value[2 * units] != '\0' || value[2 * units + 1] != '\0')) ++units;
        return CharsetToUtf8(value.substr(0, 2 * units), "UTF-16LE");
    }
    return std::string(value.substr(0, value.find('\0')));
}

struct TProperty {
    std::uint16_t Type = 0; // without the multi-valued flag
    std::uint16_t Id = 0;
    std::string_view Value; // the first value
};

// A MAPI property list; stops at the first property it cannot read, with a
// complaint, and keeps those before it.
std::vector<TProperty> ReadProperties(std::string_view bytes, std::string& complaint)
{
    std::vector<TProperty> props;
    TCursor in(bytes);
    std::uint32_t count = 0;
    if (!in.Read(count)) {
        complaint = "property list too short";
        return props;
    }
    // Each property takes at least four bytes, which bounds the loop however
    // large the declared count.
    for (std::uint32_t i = 0; i < count; ++i) {
        TProperty p;
        std::uint16_t type = 0;
        if (!in.Read(type) || !in.Read(p.Id)) {
            complaint = "property list ends early";
            break;
        }
        p.Type = type & ~MultiValued;
        const bool multi = (type & MultiValued) != 0;
        if (p.Id >= 0x8000) { // a named property: its name before the value
            std::uint32_t kind = 0, idOrLength = 0;
            if (!in.Skip(16) || !in.Read(kind) || !in.Read(idOrLength) ||
                (kind == 1 && !in.Skip(Padded(idOrLength)))) {
                complaint = "property name ends early";
                break;
            }
        }
        const std::optional<std::size_t> fixed = FixedSize(p.Type);
        if (!fixed && !IsVariableSize(p.Type)) {
            complaint = "property of unknown type " + std::to_string(p.Type);
            break;
        }
        std::uint32_t values = 1;
        if ((multi || !fixed) && !in.Read(values)) {
            complaint = "property list ends early";
            break;
        }
        bool ok = true;
        for (std::uint32_t v = 0; v < values && ok; ++v) {
            std::string_view value;
            if (fixed) {
                ok = in.Take(*fixed, value);
            } else {
                std::uint32_t length = 0;
                ok = in.Read(length) && in.Take(length, value) && in.Skip(std::min(Padded(length) - length, in.Left()));
            }
            if (ok && v == 0) p.Value = value;
        }
        if (!ok) {
            complaint = "property value runs past the end of its attribute";
            break;
        }
        props.push_back(p);
    }
    return props;
}

struct TAttachment {
    std::string Title;
    std::optional<std::string_view> Data;       // attAttachData
    std::optional<std::string_view> BinaryData; // PR_ATTACH_DATA_BIN
    std::optional<std::string_view> ObjectData; // PR_ATTACH_DATA_OBJ, its interface id in front
    std::string LongName, ShortName, DisplayName;
};

void TakeAttachmentProperties(TAttachment& a, const std::vector<TProperty>& props)
{
    for (const TProperty& p : props) {
        const bool text = p.Type == PtString8 || p.Type == PtUnicode;
        if (p.Id == PrAttachLongFilename && text) a.LongName = Text(p.Type, p.Value);
        else if (p.Id == PrAttachFilename && text) a.ShortName = Text(p.Type, p.Value);
        else if (p.Id == PrDisplayName && text) a.DisplayName = Text(p.Type, p.Value);
        else if (p.Id == PrAttachData && p.Type == PtBinary) a.BinaryData = p.Value;
        else if (p.Id == PrAttachData && p.Type == PtObject) a.ObjectData = p.Value;
    }
}

class TParser {
public:
    TParser(TTnefContents& out, int depth) : out_(out), depth_(depth) {}

    void Parse(std::string_view stream)
    {
        TCursor in(stream);
        std::uint32_t signature = 0;
        if (!in.Read(signature) || signature != Signature || !in.Skip(2)) {
            Damage("not a TNEF stream");
            return;
        }
        while (!in.AtEnd()) {
            const std::size_t start = in.Offset();
            std::uint8_t level = 0;
            std::uint32_t id = 0, length = 0;
            std::string_view data;
            if (!in.Read(level) || !in.Read(id) || !in.Read(length)) {
                Damage(std::to_string(stream.size() - start) + " stray byte(s) at the end of the stream");
                break;
            }
            if (!in.Take(length, data)) {
                Damage("attribute " + Hex(id) + " at byte " + std::to_string(start) + " runs past the end of the stream");
                break;
            }
            std::uint16_t checksum = 0;
            const bool haveChecksum = in.Read(checksum);
            if (!haveChecksum)
                Damage("attribute " + Hex(id) + " at byte " + std::to_string(start) + " has no checksum");
            else if (checksum != Checksum(data))
                Damage("attribute " + Hex(id) + " at byte " + std::to_string(start) + " has a wrong checksum");
            Attribute(level, static_cast<std::uint16_t>(id & 0xFFFF), data);
        }
        Flush();
    }

private:
    static std::uint16_t Checksum(std::string_view data)
    {
        std::uint32_t sum = 0;
        for (unsigned char c : data) sum += c;
        return static_cast<std::uint16_t>(sum);
    }

    static std::string Hex(std::uint32_t id)
    {
        static const char digits[] = "0123456789ABCDEF";
        std::string s = "0x";
        for (int shift = 28; shift >= 0; shift -= 4) s += digits[(id >> shift) & 0xF];
        return s;
    }

    void Damage(std::string complaint)
    {
        out_.Damaged = true;
        if (out_.Complaints.size() < MaxComplaints) out_.Complaints.push_back(std::move(complaint));
    }

    void Attribute(int level, std::uint16_t tag, std::string_view data)
    {
        if (level == LevelMessage && tag == AttMsgProps) {
            std::string complaint;
            for (const TProperty& p : ReadProperties(data, complaint))
                if (p.Id == PrRtfCompressed && p.Type == PtBinary && depth_ == 0)
                    out_.CompressedRtf.assign(p.Value);
            if (!complaint.empty()) Damage("message properties: " + complaint);
            return;
        }
        if (level != LevelAttachment) return;
        switch (tag) {
        case AttAttachRendData:
            Flush();
            current_.emplace();
            break;
        case AttAttachData:
            // A second data attribute without a new start is a file of its own.
            if (current_ && current_->Data) Flush();
            Current().Data = data;
            break;
        case AttAttachTitle:
            Current().Title = std::string(data.substr(0, data.find('\0')));
            break;
        case AttAttachment: {
            std::string complaint;
            TakeAttachmentProperties(Current(), ReadProperties(data, complaint));
            if (!complaint.empty()) Damage("attachment properties: " + complaint);
            break;
        }
        default:
            break;
        }
    }

    TAttachment& Current()
    {
        if (!current_) current_.emplace();
        return *current_;
    }

    // Hands the attachment in hand over as a file; one without any data (a
    // link to a file elsewhere) gives none.
    void Flush()
    {
        if (!current_) return;
        const TAttachment a = std::move(*current_);
        current_.reset();
        std::optional<std::string_view> data = a.ObjectData;
        if (!data) data = a.Data && (!a.Data->empty() || !a.BinaryData) ? a.Data : a.BinaryData;
        if (!data) return;
        TTnefFile file;
        for (const std::string* name : {&a.LongName, &a.Title, &a.ShortName, &a.DisplayName})
            if (file.Name.empty()) file.Name = *name;
        file.Data.assign(*data);
        out_.Files.push_back(std::move(file));
        if (a.ObjectData) Nested(*a.ObjectData);
    }

    // An attached message is kept whole as above, and its files are read from
    // the stream behind its 16-byte interface id as well.
    void Nested(std::string_view object)
    {
        if (object.size() < 20) return;
        TCursor in(object.substr(16));
        std::uint32_t signature = 0;
        if (!in.Read(signature) || signature != Signature || depth_ + 1 > MaxNesting) return;
        TTnefContents inner;
        TParser(inner, depth_ + 1).Parse(object.substr(16));
        for (TTnefFile& f : inner.Files) {
            ++f.Depth;
            out_.Files.push_back(std::move(f));
        }
        for (std::string& c : inner.Complaints) Damage("attached message: " + c);
    }

    TTnefContents& out_;
    int depth_;
    std::optional<TAttachment> current_;
};

} // namespace

TTnefContents ReadTnefTolerant(std::string_view stream)
{
    TTnefContents contents;
    TParser(contents, 0).Parse(stream);
    return contents;
}

} // namespace velmora
