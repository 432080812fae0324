#pragma once
// One opened message with what the extraction needs: sender, subject, bodies,
// delivery time, recipient display lists and attachments. Sender and subject are
// read at open; the bodies on first use.
#include "core/NewFile.h"
#include "platform/mapi/Mapi.h"
#include "sources/outlook/CString.h"
#include "sources/outlook/MAPIObject.h"
#include "support/DateTime.h"

#include <string_view>

namespace velmora {

class CMAPIMessage : public CMAPIObject {
public:
    // Read sizes of the body and attachment streams.
    static constexpr mapi::ULONG BodyChunk = 16384;
    static constexpr mapi::ULONG AttachmentChunk = 4096;

    CMAPIMessage() = default;
    ~CMAPIMessage() override;

    // Opens the message, then reads sender name, sender address and subject.
    bool OpenItem(CMAPIEx* owner, mapi::ULONG cb, const mapi::BYTE* lpb) override;
    // Releases the message and forgets both bodies.
    void ReleaseItem() override;

    const char* SenderName() const { return m_senderName.c_str(); }
    // The SMTP address for senders of type "EX" when it can be resolved.
    const char* SenderAddress() const { return m_senderAddress.c_str(); }
    const char* Subject() const { return m_subject.c_str(); }

    // The plain-text body (read on first use; empty when there is none, and then
    // tried again on the next call). A NUL byte cuts its 16384-byte piece.
    const char* PlainBody();

    // Fills the RTF text from PR_RTF_COMPRESSED, decompressed; empty when there
    // is none or it cannot be decompressed.
    void LoadRtfText();
    // The HTML or text the RTF body encapsulates, or the RTF itself when it
    // encapsulates neither (loaded on first use). The text replaces the RTF held,
    // so a second call decodes the decoded text again. The characters belong to
    // the message until the next call or its release.
    const char* DecodedRtfBody();
    // The RTF text held: empty, the decompressed RTF, or its decoded form.
    const CString& RtfText() const { return m_rtfText; }

    // The delivery time in local time. False when the message has none or it
    // cannot be shown as a local date.
    bool DeliveryTime(DateParts& time);
    // The delivery time with the date and time pictures of `picture` expanded
    // (DateTimePictures.h; the default picture when null). False, with `text`
    // unchanged, when the message has no delivery time.
    bool DeliveryTimeText(CString& text, const char* picture = nullptr);

    // The recipient display lists; false, with `text` unchanged, when unreadable.
    bool DisplayTo(CString& text);
    bool DisplayCc(CString& text);
    bool DisplayBcc(CString& text);
    // The names (or addresses) replies go to, "; " between them.
    bool ReplyToNames(CString& text);

    // The number of rows of the attachment table, or 0 when PR_HASATTACH is
    // false or missing; -1 when the message has attachments that cannot be
    // listed (a damaged file).
    int AttachmentCount();
    // The long file name of the attachment at `index`, else its short one; false
    // (and `name` empty) when it has neither or `index` is out of range.
    bool AttachmentFileName(CString& name, int index);
    // Saves the attachment at `index` (every attachment with -1) into `directory`
    // under `fileName`, or without one under the attachment's own name (its last
    // path component) or "Attachment.dat". True when at least one was written.
    // A write failure stops at once; a file already there is never replaced.
    bool SaveAttachmentsTo(const char* directory, int index = -1, const char* fileName = nullptr);
    // Copies an opened attachment's data into a new file at `path`; a taken name
    // (a link included) is never opened. False when the file cannot be created or
    // the data cannot be read or written; what was created is then removed.
    bool WriteAttachmentData(mapi::IAttach* attachment, const char* path);
    // Hands the data of the attachment at `index` to out, piece by piece. "" when
    // all of it was delivered or out refused a piece; else why it cannot be read.
    std::string ReadAttachmentData(int index, const TBytesOut& out);

    // PR_ATTACH_METHOD of the attachment at `index`; -1 when it cannot be read.
    int AttachmentMethod(int index);
    // Opens the message that the attachment at `index` holds (method
    // ATTACH_EMBEDDED_MSG) into `inner`, with its sender and subject read as
    // OpenItem reads them; it has no entry identifier of its own. False when the
    // attachment is of another kind or the message cannot be read.
    bool OpenEmbeddedMessage(int index, CMAPIMessage& inner);

private:
    mapi::IMessage* Message() const;
    // Opens the attachment of the table row at `index`; false when there is none
    // or it cannot be opened.
    bool OpenAttachmentAt(int index, mapi::MapiPtr<mapi::IAttach>& attachment);
    // Copies an opened attachment's data to out; as ReadAttachmentData.
    static std::string StreamAttachmentData(mapi::IAttach* attachment, const TBytesOut& out);
    void ReadSenderName();
    void ReadSenderAddress();
    void ReadSubject();
    void LoadPlainBody();
    bool ReadDisplay(mapi::ULONG tag, CString& text);

    CString m_senderName;
    CString m_senderAddress;
    CString m_subject;
    CString m_plainBody;
    CString m_rtfText;
};

// Appends everything `stream` yields in pieces of `chunk` bytes, each cut at its
// first NUL byte, until a read returns fewer than `chunk` bytes (a failed read
// counts as 0).
void AppendStreamText(mapi::IStream& stream, mapi::ULONG chunk, CString& text);

// The file name an attachment is saved under when none is given: the last path
// component of its own name, or "Attachment.dat" when that is empty, "." or "..".
std::string SafeAttachmentFileName(std::string_view name);

} // namespace velmora
