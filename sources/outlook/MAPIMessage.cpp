/*
 * Reads one message's properties for extraction: sender and subject when it is opened, plain and
 * RTF bodies lazily into cached strings, the delivery time as local date parts, recipient display
 * strings, and attachments. Every attachment operation opens a fresh attachment table and walks it
 * from the first row, so indexes are row positions and nothing is cached between calls. Attachment
 * data flows through StreamAttachmentData in AttachmentChunk pieces, either into a newly created
 * file or to a caller's callback. Embedded messages are opened into a second wrapper that shares
 * this one's owner.
 */
#include "MAPIMessage.h"

#include "CFile.h"
#include "DateTimePictures.h"
#include "platform/mapi/Deencapsulate.h"
#include "MAPIEx.h"
#include "platform/mapi/Rtf.h"

#include <ctime>
#include <vector>

#include <unistd.h>

namespace velmora {

using namespace mapi;

namespace {

// 100-ns ticks between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t FileTimeUnixDelta = 116444736000000000ull;

} // namespace

// The buffer is one byte longer than a chunk so the terminating NUL always fits. With chunk 16384,
// a 20000-byte stream is read as 16384 then 3616 bytes and stops. A stream of exactly 16384 bytes
// needs a second, empty read before the loop ends.
void AppendStreamText(IStream& stream, ULONG chunk, CString& text)
{
    std::vector<char> buffer(static_cast<std::size_t>(chunk) + 1);
    for (;;) {
        ULONG read = 0;
        if (FAILED(stream.Read(buffer.data(), chunk, &read))) read = 0;
        // A read count above the request is clamped so the terminator stays inside the buffer.
        if (read > chunk) read = chunk;
        buffer[read] = '\0';
        text += std::string_view(buffer.data()); // up to the first NUL
        if (read < chunk) break;
    }
}

std::string SafeAttachmentFileName(std::string_view name)
{
    // Everything up to the last slash, backslash or colon is dropped. So "dir\a.txt" becomes
    // "a.txt", while "C:" becomes empty and then "Attachment.dat".
    const std::size_t cut = name.find_last_of("/\\:");
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    if (name.empty() || name == "." || name == "..") return "Attachment.dat";
    return std::string(name);
}

CMAPIMessage::~CMAPIMessage()
{
    CMAPIMessage::ReleaseItem();
}

IMessage* CMAPIMessage::Message() const
{
    return dynamic_cast<IMessage*>(PropObject());
}

bool CMAPIMessage::OpenItem(CMAPIEx* owner, ULONG cb, const BYTE* lpb)
{
    // The base open has already released any previous item through this class's ReleaseItem.
    // Sender and subject are read only when that open succeeded.
    if (!CMAPIObject::OpenItem(owner, cb, lpb)) return false;
    ReadSenderName();
    ReadSenderAddress();
    ReadSubject();
    return true;
}

void CMAPIMessage::ReleaseItem()
{
    CMAPIObject::ReleaseItem();
    // Clearing the cached bodies makes PlainBody and DecodedRtfBody load afresh for the next
    // message.
    m_plainBody = "";
    m_rtfText = "";
}

void CMAPIMessage::ReadSenderName()
{
    ReadStringProperty(PR_SENDER_NAME_A, m_senderName);
}

void CMAPIMessage::ReadSubject()
{
    ReadStringProperty(PR_SUBJECT_A, m_subject);
}

void CMAPIMessage::ReadSenderAddress()
{
    CString type;
    ReadStringProperty(PR_SENDER_ADDRTYPE_A, type);
    ReadStringProperty(PR_SENDER_EMAIL_ADDRESS_A, m_senderAddress);
    // For every other address type the address property is kept as read. Only "EX" senders go on
    // to the owner's ResolveSmtpAddress, together with the sender's entry identifier.
    if (!(type == "EX")) return;
    MapiBuffer<SPropValue> id;
    if (ReadProperty(PR_SENDER_ENTRYID, id) == S_OK && id && PROP_TYPE(id->ulPropTag) == PT_BINARY && Owner())
        Owner()->ResolveSmtpAddress(id->Value.bin.cb, id->Value.bin.lpb, m_senderAddress);
}

void CMAPIMessage::LoadPlainBody()
{
    m_plainBody = "";
    if (!PropObject()) return;
    MapiPtr<IStream> stream;
    // With no body property or no stream, the body stays empty, and PlainBody tries again on its
    // next call.
    if (FAILED(PropObject()->OpenProperty(PR_BODY_A, &IID_IStream, 0, 0, stream.put())) || !stream) return;
    AppendStreamText(*stream.get(), BodyChunk, m_plainBody);
}

const char* CMAPIMessage::PlainBody()
{
    if (m_plainBody.IsEmpty()) LoadPlainBody();
    return m_plainBody.c_str();
}

void CMAPIMessage::LoadRtfText()
{
    m_rtfText = "";
    if (!PropObject()) return;
    MapiPtr<IStream> compressed;
    if (FAILED(PropObject()->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, 0, compressed.put())) || !compressed)
        return;
    MapiPtr<IStream> rtf;
    // The compressed stream is wrapped for decompression and then read in BodyChunk pieces, like
    // the plain body.
    if (FAILED(WrapCompressedRTFStream(compressed.get(), 0, rtf.put())) || !rtf) return;
    AppendStreamText(*rtf.get(), BodyChunk, m_rtfText);
}

const char* CMAPIMessage::DecodedRtfBody()
{
    if (m_rtfText.IsEmpty()) LoadRtfText();
    // Only a body that EncapsulationOf reports as encapsulated is replaced by its decoded form.
    const RtfEncapsulation mode = EncapsulationOf(m_rtfText.View());
    if (mode != RtfEncapsulation::None) m_rtfText = DecodeEncapsulatedRtf(m_rtfText.View(), mode);
    return m_rtfText.c_str();
}

bool CMAPIMessage::DeliveryTime(DateParts& time)
{
    MapiBuffer<SPropValue> value;
    if (ReadProperty(PR_MESSAGE_DELIVERY_TIME, value) != S_OK || !value ||
        PROP_TYPE(value->ulPropTag) != PT_SYSTIME)
        return false;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(value->Value.ft.dwHighDateTime) << 32) | value->Value.ft.dwLowDateTime;
    // Tick counts with the top bit set would turn negative as int64, so they are refused.
    if (ticks > 0x7FFFFFFFFFFFFFFFull) return false; // far beyond any date shown
    const std::int64_t delta = static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(FileTimeUnixDelta);
    // Floor division keeps times before 1970 on the right second.
    std::int64_t seconds = delta / 10000000;
    std::int64_t rest = delta % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // localtime_r applies the local time zone. A time it cannot convert, or a year outside 1601 to
    // 9999, returns false.
    if (!localtime_r(&t, &local)) return false;
    const int year = local.tm_year + 1900;
    if (year < 1601 || year > 9999) return false;
    time.year = year;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    // A leap second (tm_sec 60) is clamped to 59. Below, tm_wday 0 (Sunday) becomes dayOfWeek 1.
    time.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    time.msec = static_cast<int>(rest / 10000);
    time.dayOfWeek = local.tm_wday + 1;
    return true;
}

bool CMAPIMessage::DeliveryTimeText(CString& text, const char* picture)
{
    DateParts when;
    if (!DeliveryTime(when)) return false;
    text = ExpandDateTimePictures(picture ? std::string_view(picture) : DefaultDeliveryTimePicture, when);
    return true;
}

bool CMAPIMessage::ReadDisplay(ULONG tag, CString& text)
{
    MapiBuffer<SPropValue> value;
    // Any result but S_OK, or a value that is not text, returns false before text is touched.
    if (ReadProperty(tag, value) != S_OK) return false;
    const char* s = ValidText(value.get());
    if (!s) return false;
    text = s;
    return true;
}

bool CMAPIMessage::DisplayTo(CString& text) { return ReadDisplay(PR_DISPLAY_TO_A, text); }
bool CMAPIMessage::DisplayCc(CString& text) { return ReadDisplay(PR_DISPLAY_CC_A, text); }
bool CMAPIMessage::DisplayBcc(CString& text) { return ReadDisplay(PR_DISPLAY_BCC_A, text); }
bool CMAPIMessage::ReplyToNames(CString& text) { return ReadDisplay(PR_REPLY_RECIPIENT_NAMES_A, text); }

int CMAPIMessage::AttachmentCount()
{
    MapiBuffer<SPropValue> has;
    // A missing, non-boolean or false PR_HASATTACH answers 0 without opening the attachment table.
    if (ReadProperty(PR_HASATTACH, has) != S_OK || !has || PROP_TYPE(has->ulPropTag) != PT_BOOLEAN ||
        has->Value.b == 0)
        return 0;
    IMessage* message = Message();
    if (!message) return -1;
    MapiPtr<IMAPITable> table;
    if (FAILED(message->GetAttachmentTable(0, table.put())) || !table) return -1;
    ULONG count = 0;
    if (FAILED(table->GetRowCount(0, &count))) return -1;
    return count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(count);
}

bool CMAPIMessage::AttachmentFileName(CString& name, int index)
{
    name = "";
    IMessage* message = Message();
    if (!message || index < 0) return false;
    MapiPtr<IMAPITable> table;
    if (FAILED(message->GetAttachmentTable(0, table.put())) || !table) return false;
    const int count = AttachmentCount();
    // AttachmentCount opens a table of its own. A result of 0 or -1 puts every index out of range.
    if (index >= count) return false;
    // The method comes along: a store that reads an attachment's whole item for
    // its first value keeps the small ones, so AttachmentMethod reads it no more.
    const ULONG columns[] = {PR_ATTACH_LONG_FILENAME_A, PR_ATTACH_FILENAME_A, PR_ATTACH_METHOD};
    const SPropTagArray array{3, columns};
    if (FAILED(table->SetColumns(&array, 0))) return false;
    LPSRowSet raw = nullptr;
    // All rows up to count are fetched at once, and the row at index is picked by its position.
    const HRESULT hr = table->QueryRows(count, 0, &raw);
    RowSetPtr rows(raw);
    if (SUCCEEDED(hr) && rows && static_cast<ULONG>(index) < rows->cRows) {
        const SRow& row = rows->aRow[index];
        if (row.cValues >= 2 && row.lpProps) {
            if (const char* longName = ValidText(&row.lpProps[0]))
                name = longName;
            else if (const char* shortName = ValidText(&row.lpProps[1]))
                name = shortName;
        }
    }
    // An empty name counts as failure even when the row was found.
    return !name.IsEmpty();
}

bool CMAPIMessage::SaveAttachmentsTo(const char* directory, int index, const char* fileName)
{
    IMessage* message = Message();
    if (!message || !directory) return false;
    MapiPtr<IMAPITable> table;
    if (FAILED(message->GetAttachmentTable(0, table.put())) || !table) return false;
    const ULONG columns[] = {PR_ATTACH_NUM, PR_ATTACH_LONG_FILENAME_A, PR_ATTACH_FILENAME_A};
    const SPropTagArray array{3, columns};
    if (FAILED(table->SetColumns(&array, 0))) return false;
    bool saved = false;
    for (int position = 0;; ++position) {
        LPSRowSet raw = nullptr;
        const HRESULT hr = table->QueryRows(1, 0, &raw);
        RowSetPtr rows(raw);
        if (FAILED(hr) || !rows || rows->cRows == 0) break;
        // Rows before index are consumed and skipped. With index -1 every row is tried, and a row
        // that cannot be opened is passed over without ending the loop.
        if (index != -1 && position < index) continue;
        const SRow& row = rows->aRow[0];
        MapiPtr<IAttach> attachment;
        if (row.cValues >= 3 && row.lpProps && row.lpProps[0].ulPropTag == PR_ATTACH_NUM &&
            SUCCEEDED(message->OpenAttach(row.lpProps[0].Value.ul, nullptr, 0, attachment.put())) && attachment) {
            CString path;
            // A given fileName is used as it is. Otherwise the attachment's long name, then its
            // short name, is reduced by SafeAttachmentFileName.
            if (fileName && *fileName) {
                path.Format("%s/%s", directory, fileName);
            } else {
                const char* own = ValidText(&row.lpProps[1]);
                if (!own) own = ValidText(&row.lpProps[2]);
                path.Format("%s/%s", directory, SafeAttachmentFileName(own ? own : "").c_str());
            }
            // One failed write returns false at once, even when earlier attachments were saved.
            if (!WriteAttachmentData(attachment.get(), path.c_str())) return false;
            saved = true;
        }
        if (index != -1) break;
    }
    return saved;
}

bool CMAPIMessage::WriteAttachmentData(IAttach* attachment, const char* path)
{
    if (!attachment) return false;
    CFile file;
    if (!file.OpenFile(path, CFile::CreateNewForWriting)) return false;
    bool writeFailed = false;
    const std::string unreadable = StreamAttachmentData(attachment, [&](std::string_view piece) {
        // On a write failure the callback records it and returns false, which stops the streaming.
        // StreamAttachmentData then reports "", so writeFailed, not the returned string, tells a
        // failed write from a finished one.
        writeFailed = !file.WriteBytes(piece.data(), piece.size());
        return !writeFailed;
    });
    // A file cut short by a full disk, or empty for want of data, must not stay
    // behind looking like a saved attachment.
    const bool written = unreadable.empty() && !writeFailed;
    file.CloseFile();
    if (!written) ::unlink(path);
    return written;
}

std::string CMAPIMessage::StreamAttachmentData(IAttach* attachment, const TBytesOut& out)
{
    const std::string unreadable = "the attachment's data cannot be read";
    MapiPtr<IStream> stream;
    if (!attachment ||
        FAILED(attachment->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0, stream.put())) || !stream)
        return unreadable;
    std::vector<char> buffer(AttachmentChunk);
    for (;;) {
        ULONG read = 0;
        // A failed read returns the reason string, so WriteAttachmentData treats the data as
        // unreadable.
        if (FAILED(stream->Read(buffer.data(), AttachmentChunk, &read))) return unreadable;
        if (read > AttachmentChunk) read = AttachmentChunk;
        // A refusal from out also ends the copy with "". A short read marks the end of the stream,
        // so data whose size is an exact multiple of AttachmentChunk ends on an empty read.
        if (read > 0 && !out(std::string_view(buffer.data(), read))) return {};
        if (read < AttachmentChunk) return {};
    }
}

bool CMAPIMessage::OpenAttachmentAt(int index, MapiPtr<IAttach>& attachment)
{
    attachment.reset();
    IMessage* message = Message();
    if (!message || index < 0) return false;
    MapiPtr<IMAPITable> table;
    if (FAILED(message->GetAttachmentTable(0, table.put())) || !table) return false;
    const ULONG columns[] = {PR_ATTACH_NUM};
    const SPropTagArray array{1, columns};
    if (FAILED(table->SetColumns(&array, 0))) return false;
    for (int position = 0;; ++position) {
        LPSRowSet raw = nullptr;
        const HRESULT hr = table->QueryRows(1, 0, &raw);
        RowSetPtr rows(raw);
        if (FAILED(hr) || !rows || rows->cRows == 0) return false;
        // Rows are consumed one at a time until position reaches index. Running out of rows first
        // returns false.
        if (position < index) continue;
        const SRow& row = rows->aRow[0];
        return row.cValues >= 1 && row.lpProps && row.lpProps[0].ulPropTag == PR_ATTACH_NUM &&
               SUCCEEDED(message->OpenAttach(row.lpProps[0].Value.ul, nullptr, 0, attachment.put())) && attachment;
    }
}

std::string CMAPIMessage::ReadAttachmentData(int index, const TBytesOut& out)
{
    MapiPtr<IAttach> attachment;
    if (!OpenAttachmentAt(index, attachment)) return "the attachment cannot be opened";
    return StreamAttachmentData(attachment.get(), out);
}

int CMAPIMessage::AttachmentMethod(int index)
{
    MapiPtr<IAttach> attachment;
    if (!OpenAttachmentAt(index, attachment)) return -1;
    // The attachment is not a wrapped item, so its property is read with GetProps directly rather
    // than through ReadProperty.
    const ULONG tags[] = {PR_ATTACH_METHOD};
    const SPropTagArray array{1, tags};
    ULONG count = 0;
    LPSPropValue raw = nullptr;
    const HRESULT hr = attachment->GetProps(&array, 0, &count, &raw);
    MapiBuffer<SPropValue> value(raw);
    // Anything but S_OK, including a warning for a missing property, or a value with another tag,
    // gives -1.
    if (hr != S_OK || count < 1 || !value || value->ulPropTag != PR_ATTACH_METHOD) return -1;
    return static_cast<int>(value->Value.l);
}

bool CMAPIMessage::OpenEmbeddedMessage(int index, CMAPIMessage& inner)
{
    // inner is released first, so it holds nothing when the open fails.
    inner.ReleaseItem();
    MapiPtr<IAttach> attachment;
    if (!OpenAttachmentAt(index, attachment)) return false;
    MapiPtr<IMessage> message;
    if (FAILED(attachment->OpenEmbeddedMessage(0, message.put())) || !message) return false;
    // TakeItem stores no entry identifier, which is why the embedded message has none. release
    // hands the reference over to inner.
    inner.TakeItem(Owner(), message.release());
    inner.ReadSenderName();
    inner.ReadSenderAddress();
    inner.ReadSubject();
    return true;
}

} // namespace velmora
