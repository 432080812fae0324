#pragma once
// One Internet message parsed into headers, address lists, text bodies and the
// attached files its MIME structure (or its uuencoded blocks) holds.
//
// Usage: create, then either ParseText(the message's text), or ClearRawMail(), fill
// GetRawMail() with the message's lines and call ParseMsg(); read the members. The
// parser works on views of the lines, never on copies: only the headers and the
// text bodies become strings. Parsing throws EMimeError (or its subclasses) for
// the few inputs it cannot finish; whatever it parsed before stays in the object.
#include "mime/ZepAttFile.h"
#include "mime/ZepMIME.h"
#include "support/DateTime.h"
#include "support/Lines.h"

#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// AddAddress could not create or append the entry. Text:
// "Unable to add mail address to list."
class EAddressListError : public EMimeError {
public:
    EAddressListError();
};

enum TPriority { prHighest = 0, prHigh = 1, prNormal = 2, prLow = 3, prLowest = 4 };

struct TMailAddress {
    std::string Name;    // display name
    std::string Address; // the address proper
    void Clear()
    {
        Name.clear();
        Address.clear();
    }
};

// An owning list of addresses. Index errors throw EListError.
class TAddressList {
public:
    // Appends address and takes ownership (a null pointer is ignored).
    void Add(std::unique_ptr<TMailAddress> address);
    // Creates, fills and appends an entry; throws EAddressListError when that fails.
    void AddAddress(const std::string& address, const std::string& name);
    TMailAddress& GetItem(std::size_t index);
    const TMailAddress& GetItem(std::size_t index) const;
    // Replaces the entry at index; the old one is freed. Null is refused (EListError).
    void SetItem(std::size_t index, std::unique_ptr<TMailAddress> address);
    std::size_t GetCount() const { return items_.size(); }
    std::size_t Count() const { return items_.size(); }
    void Delete(std::size_t index);
    void Clear() { items_.clear(); }
    TMailAddress& operator[](std::size_t index) { return GetItem(index); }
    const TMailAddress& operator[](std::size_t index) const { return GetItem(index); }

private:
    std::vector<std::unique_ptr<TMailAddress>> items_;
};

// A list of leaf parts, each the part's lines beginning with its own header lines.
using TPartList = std::vector<TStringList>;

class TZepMsg {
public:
    TZepMsg();
    ~TZepMsg();
    TZepMsg(const TZepMsg&) = delete;
    TZepMsg& operator=(const TZepMsg&) = delete;

    // --- parsed values --------------------------------------------------------
    TPriority Priority = prNormal;      // "X-Priority:"
    TAddressList FromList;              // "From:"
    TAddressList ReplyToList;           // "Reply-To:"
    std::string Sender;                 // "Sender:", formatted by FormatAddress
    std::string MessageId;              // "Message-ID:" as written
    std::string InReplyTo;              // "In-Reply-To:" as written
    std::string ReturnPath;             // "Return-Path:" as written
    std::string DeliveredTo;            // "Delivered-To:", encoded words decoded
    std::string DeliveredToName;
    std::string DeliveredToAddress;
    TAddressList SendToList;            // "To:"
    TAddressList CCList;                // "Cc:"
    TAddressList BCCList;               // never filled by parsing
    std::string DateText;               // "Date:" as written
    TDateTime Date = 0;                 // the date read by MailDateToDateTime (zone not applied)
    std::string TimeZone;               // zone text of the date, e.g. "+0100"
    std::string Subject;                // "Subject:", encoded words decoded to UTF-8
    TStringList Text;                   // plain-text body
    std::string TextCharset;            // upper case
    TStringList HTML;                   // HTML body
    std::string HTMLCharset;
    TStringList Rich;                   // enriched-text body
    std::string RichCharset;
    TAttachedFiles AttachedFiles;       // in the order found
    std::string ContentType;            // top-level, upper case, cut at ";"
    std::string ContentTransferEncoding; // upper case; "7BIT" when absent
    std::string MimeVersion;            // trimmed; empty when absent
    TStringList Headers;                // raw lines before the first blank line
    std::size_t SizeInBytes = 0;        // length of the raw text, kept by ClearRawMail
    TStringList RawMail;                // the message as lines, filled by the caller
    bool ClearRawMailAfterParse = true;
    bool HTMLAsAttachment = false;      // an exact text/html part becomes an attached file too
    bool NeedReturnReceipt = false;     // "Disposition-Notification-To:" present

    // --- the message's text ----------------------------------------------------
    TStringList& GetRawMail() { return RawMail; }
    // Copies lines into RawMail and parses them at once.
    void SetRawMail(const TStringList& lines);
    // Remembers the length of RawMail's text (CR LF after every line) in
    // SizeInBytes, then empties RawMail.
    void ClearRawMail();
    // SizeInBytes when not 0, else the length of RawMail's current text.
    std::size_t GetSizeInBytes() const;

    // --- parsing -----------------------------------------------------------------
    // Parses RawMail: header block, basic headers, then the body. Does nothing when
    // RawMail is empty. Throws EMimeError subclasses; what was parsed stays.
    void ParseMsg();
    // Parses the message text the same way without storing its lines: RawMail is
    // left alone, SizeInBytes becomes the length of the text of its lines. text is
    // only read during the call. Does nothing for a text without lines.
    void ParseText(std::string_view text);
    // Handles one part or a whole message (header block included).
    void ParseMsg2(TLineSpan lines);
    // Reads the top-level header fields of Headers into the members.
    void GetBasicHeaders();
    // The five values of a part's header block; may remove that block from lines
    // (for an embedded message whose name is found past it).
    void GetSubHeaders(TStringList& lines, std::string& disposition, std::string& contentId,
                       std::string& fileName, std::string& encoding, std::string& partType);
    // Appends the leaf parts of a multipart text to parts; nested multiparts are
    // flattened. Nesting deeper than MaxPartDepth is not descended into.
    void ExtractParts(TPartList& parts, const std::string& text);
    // The boundary delimiter line ("--" + boundary) of a Content-Type line; empty
    // when the line names no boundary.
    static std::string GetBoundaryOutOfLine(const std::string& line);
    // Adds one attached file for a part whose header block is already removed, and
    // fills its body by encoding, decoding straight from lines.
    void ProcessAttach(TLineSpan lines, const std::string& disposition,
                       const std::string& contentId, const std::string& fileName,
                       const std::string& encoding, const std::string& partType);
    // Finds the next uuencoded or xxencoded block in lines, searching from index;
    // on success index is its "begin" line and encoding is "X-UUENCODE" or
    // "X-XXENCODE".
    static bool FindUUAttachs(const TStringList& lines, std::size_t& index,
                              std::string& encoding, std::string& fileName);

    // Multipart nesting that ExtractParts still descends into.
    static constexpr int MaxPartDepth = 100;

    // --- readers -----------------------------------------------------------------
    const TStringList& GetText() const { return Text; }
    const TStringList& GetHTML() const { return HTML; }
    const std::string& GetSubject() const { return Subject; }
    TDateTime GetDate() const { return Date; }
    TAttachedFiles& GetAttachedFiles() { return AttachedFiles; }

    // Address texts: entries as "\"Name\" <address>" (name part only when not empty),
    // joined with ","; the Name/Address forms join the non-empty trimmed parts.
    std::string GetFrom() const;
    std::string GetFromName() const;
    std::string GetFromAddress() const;
    std::string GetReplyTo() const; // GetFrom() when there is no Reply-To
    std::string GetReplyToName() const;
    std::string GetReplyToAddress() const;
    std::string GetRecipients() const;
    std::string GetRecipientsName() const;
    std::string GetRecipientsAddress() const;
    std::string GetCC() const;
    std::string GetCCName() const;
    std::string GetCCAddress() const;
    std::string GetBCC() const;
    std::string GetBCCName() const;
    std::string GetBCCAddress() const;

    // Fill one list from an address text with PopulateList.
    void SetFromList(const std::string& text);
    void SetReplyToList(const std::string& text);
    void SetRecipientList(const std::string& text);
    void SetCCList(const std::string& text);
    void SetBCCList(const std::string& text);

    // --- header helpers (depend on their arguments only) ---------------------------
    // field: upper case with its colon ("CONTENT-TYPE:"). Finds the first line of the
    // header block (up to the first empty line after leading empty ones) that starts
    // with field, unfolding continuation lines into it.
    static bool FindFieldInHeaders(const std::string& field, const TStringList& lines,
                                   std::string& line);
    // The same, answering false at a line that begins with "--".
    static bool FindFieldInHeaders2(const std::string& field, const TStringList& lines,
                                    std::string& line);
    // The cleaned value after the first occurrence of field in line (case-insensitive);
    // with cut, only the part before the first ";" outside double quotes.
    static std::string GetFieldValueFromLine(const std::string& field, const std::string& line,
                                             bool cut);
    static std::string GetFieldValueFromLine(const std::string& field, const std::string& line)
    {
        return GetFieldValueFromLine(field, line, true);
    }
    // The trimmed rest of line after field: no cut, no cleaning.
    static std::string GetFieldValuesFromLine(const std::string& field, const std::string& line);

    static std::string TrimQuotes(std::string_view text);
    static std::string UnQuote(std::string_view text);
    static std::string DelFromStr(std::string_view text, char ch);
    static std::string RemoveAllBetween(std::string_view text, char ch);

    // Decodes RFC 2047 encoded words (Q and B) and converts each word from the
    // charset it names to UTF-8 (unknown charsets keep their bytes).
    static std::string ConvertCharSet(std::string_view text);

    // Clears list and fills it with the addresses of text.
    static void PopulateList(const std::string& text, TAddressList& list);
    static void PickMailAddress(const std::string& text, TMailAddress& address);
    static void SplitAddress(const std::string& text, std::string& address, std::string& name);
    // The items of a possibly folded, comma-separated field ("TO", "CC").
    static void GetMultiLineFieldBody(const std::string& name, const TStringList& lines,
                                      TStringList& items);

    static std::string FormatAddress(const std::string& text);
    static std::string ExtractAddress(const std::string& text, bool brackets);
    static std::string ExtractAlias(const std::string& text, bool quotes);

    // Reads a mail date; never fails (see the member Date). zone receives the
    // trailing "+hhmm"/"-hhmm" text, upper case, or empty.
    static void MailDateToDateTime(const std::string& text, TDateTime& date, std::string& zone);

    // Removes the header block and the blank lines after it, leaving the body.
    static void DeleteHeaders(TStringList& lines);

    static std::string UrlDecode(std::string_view text);
    static int HexToInt(std::string_view text);

private:
    void ParseLines(TLineSpan lines);
    // GetSubHeaders over views; removing the header block advances lines.
    void ReadSubHeaders(TLineSpan& lines, std::string& disposition, std::string& contentId,
                        std::string& fileName, std::string& encoding, std::string& partType);
    void ExtractPartsOf(std::vector<TLineSpan>& parts, TLineSpan lines, int depth);
    TLineViews ExtractLineEncodedBlocks(TLineSpan lines);
    std::string RandomEmlName();

    std::mt19937 random_;
    int depth_ = 0; // multipart nesting of the ParseMsg2 call in progress
};

} // namespace velmora
