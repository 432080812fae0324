#pragma once
// Attached files found in a message: each keeps the decoded bytes of its part in
// memory until they are saved. The decoders read the part's lines where they are
// (views into the message) and write straight into the body.
#include "mime/ZepMIME.h"
#include "support/Lines.h"
#include "support/Stream.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

// A uuencoded line whose count character lies outside the alphabet. Text:
// "UUDecode encountered an invalid character: " followed by that character.
class EUUDecodeError : public EMimeError {
public:
    explicit EUUDecodeError(char c);
};

// The file object has no body stream. Text: "AttachedFile.Body = nil".
class EAttachedFileError : public EMimeError {
public:
    EAttachedFileError();
};

class TAttachedFile {
public:
    TAttachedFile();
    ~TAttachedFile();
    TAttachedFile(const TAttachedFile&) = delete;
    TAttachedFile& operator=(const TAttachedFile&) = delete;

    std::string FileName;    // last path component of the name given to Add
    std::string ContentId;   // the part's content id, empty when none
    std::string SourcePath;  // the whole name given to Add, ".." runs collapsed
    TStringList EncodedLines; // encoded lines for the decoders without arguments
    std::unique_ptr<TMemoryStream> BodyBin; // the decoded content
    std::string MIMEType;    // content type registered for the name's extension
    bool SlowCoding = false; // pause 1 ms every 45 lines while line-decoding

    // Rewinds BodyBin and answers it. Throws EAttachedFileError without a body.
    TMemoryStream& GetBodyBin();
    // Writes the whole body to path, creating or replacing the file. Throws
    // EAttachedFileError without a body, EFileError when the file cannot be written.
    void SaveToFile(const std::string& path);
    // Writes the whole body to stream. Throws EAttachedFileError without a body.
    void SaveToStream(TStream& stream);

    // Decode lines into BodyBin, replacing its content; without an argument they
    // decode EncodedLines.
    // Base64: the lines one after the other, as one TBase64DecodingStream would.
    void Base64Decode(TLineSpan lines);
    void Base64Decode();
    // Uuencoding; lines[0] is the "begin" line. Throws EUUDecodeError for a bad
    // count character (BodyBin then holds what was decoded before it) and EListError
    // when there is no line after the "begin" line.
    void UUDecode(TLineSpan lines);
    void UUDecode();
    // Xxencoding; lines holding a character outside the alphabet are skipped.
    void XXDecode(TLineSpan lines);
    void XXDecode();
};

class TAttachedFiles {
public:
    TAttachedFiles();
    ~TAttachedFiles();
    TAttachedFiles(const TAttachedFiles&) = delete;
    TAttachedFiles& operator=(const TAttachedFiles&) = delete;

    // Copied into each file added; makes the line decoders pause.
    bool SlowCoding = true;

    // Appends a file named after name (".." runs become "."; FileName is the part
    // after the last backslash or colon) and answers it; the collection owns it.
    TAttachedFile& Add(const std::string& name, const std::string& contentId);
    TAttachedFile& Add(const std::string& name) { return Add(name, std::string()); }

    // Throw EListError for an index past the end.
    TAttachedFile& GetItem(std::size_t index);
    const TAttachedFile& GetItem(std::size_t index) const;
    // Replaces the item (the old one is freed). A null file is refused (EListError).
    void SetItem(std::size_t index, std::unique_ptr<TAttachedFile> file);
    std::size_t GetCount() const { return items_.size(); }
    std::size_t Count() const { return items_.size(); }
    TAttachedFile& operator[](std::size_t index) { return GetItem(index); }
    const TAttachedFile& operator[](std::size_t index) const { return GetItem(index); }
    void Clear() { items_.clear(); }

    // The content type registered for the extension of name (text from its last
    // dot), "application/octet-stream" when none.
    static std::string GetMIMEType(const std::string& name);

private:
    std::vector<std::unique_ptr<TAttachedFile>> items_;
};

} // namespace velmora
