#pragma once
// The file-name format: a user-editable string in which bracketed tokens stand for
// values of an attachment, its folder and its message. "\\" in a format separates
// directory levels; ExpandFileNameFormat returns the relative path with those
// separators, and RelativeFormatPath turns it into a real relative path.
#include "support/DateTime.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

enum class TNameCleaning {
    Strict,             // no path delimiter survives
    KeepPathDelimiters, // "\\" survives (a full folder name's levels)
    None,               // inserted unchanged
};

struct TFileNameToken {
    std::string_view Token;
    TNameCleaning Cleaning;
    // What the preview shows; empty for the three date tokens and the random
    // number, whose preview values are computed.
    std::string_view PreviewValue;
};

// The fourteen tokens in expansion order; the format dialog inserts them from here.
inline constexpr std::array<TFileNameToken, 14> FileNameTokens = {{
    {"[OriginalFileName]", TNameCleaning::Strict, "Office document.doc"},
    {"[FileNameWithoutExtOnly]", TNameCleaning::Strict, "Office document"},
    {"[FileExtensionOnly]", TNameCleaning::Strict, "doc"},
    {"[FolderName]", TNameCleaning::Strict, "PersonalFolder"},
    {"[FullFolderName]", TNameCleaning::KeepPathDelimiters, "Inbox\\PersonalFolder"},
    {"[MessageSubject]", TNameCleaning::Strict, "FW: Mail Message"},
    {"[MessageDateTime]", TNameCleaning::Strict, ""},
    {"[MessageDateOnly]", TNameCleaning::Strict, ""},
    {"[MessageTimeOnly]", TNameCleaning::Strict, ""},
    {"[FromName]", TNameCleaning::Strict, "John Doe"},
    {"[FromEmail]", TNameCleaning::Strict, "john.doe@example.com"},
    {"[ToName]", TNameCleaning::Strict, "Jane Doe"},
    {"[ToEmail]", TNameCleaning::Strict, "jane.doe@example.org"},
    {"[RandomNumber]", TNameCleaning::None, ""},
}};

// The initial content of the option page's format field.
inline constexpr std::string_view DefaultFileNameFormat = "[FullFolderName]\\[OriginalFileName]";
// What the format dialog's "Default" button puts in (no delimiter between the tokens).
inline constexpr std::string_view DialogDefaultFileNameFormat = "[FullFolderName][OriginalFileName]";
// The format of a run whose format field is empty after trimming.
inline constexpr std::string_view RunFallbackFileNameFormat = "[FolderName]\\[OriginalFileName]";

// Expands format with the given values; any value may be empty. Each value is
// cleaned with MakeSafeNamePart as its token's cleaning says, the subject is
// trimmed and becomes "No Subject" when empty, and "[RandomNumber]" gets one
// number drawn for this call. Tokens are replaced one after the other in table
// order over the whole working string. The format itself is left as it is.
std::string ExpandFileNameFormat(std::string_view format, std::string_view originalFileName,
                                 std::string_view fileNameWithoutExt, std::string_view fileExtension,
                                 std::string_view folderName, std::string_view fullFolderName,
                                 std::string_view subject, TDateTime messageDate,
                                 std::string_view fromName, std::string_view fromEmail,
                                 std::string_view toName, std::string_view toEmail);

// The same with the name without extension and the extension derived from
// originalFileName (AttachmentNameWithoutExt, AttachmentExtensionOnly), which is
// what both sources pass.
std::string ExpandFileNameFormatFor(std::string_view format, std::string_view originalFileName,
                                    std::string_view folderName, std::string_view fullFolderName,
                                    std::string_view subject, TDateTime messageDate,
                                    std::string_view fromName, std::string_view fromEmail);

// Cleans one inserted value: trims codes 0..32 at both ends; control characters
// and bidirectional controls (ControlCharLength) become "_"; "/" becomes "_";
// "\\" becomes "_" unless keepPathDelimiters; each of : > < * " ? | becomes "_";
// finally every ".." becomes "_" (left to right, without overlap).
std::string MakeSafeNamePart(std::string_view value, bool keepPathDelimiters);

// "2008.03.07", "09.05.03" and "2008.03.07 09.05.03".
std::string FormatMessageDateOnly(TDateTime value);
std::string FormatMessageTimeOnly(TDateTime value);
std::string FormatMessageDateTime(TDateTime value);

// The expansion with the preview values and the current local date and time.
std::string PreviewFileNameFormat(std::string_view format);

// The number "[RandomNumber]" gets for a clock reading in whole seconds: the
// generator is seeded with the seconds and one value below 2147483647 is drawn, so
// every expansion within one second gets the same number.
std::string RandomNumberForSeconds(std::int64_t seconds);

// Name parts of an attachment name, whose directory delimiters are "\\" and ":":
// the last component without its extension ("report.final.pdf" gives
// "report.final"; "README" stays), and the extension without its dot ("pdf"; ""
// when there is none).
std::string AttachmentNameWithoutExt(std::string_view name);
std::string AttachmentExtensionOnly(std::string_view name);

// The extension of a name whose directory delimiters are "\\" and ":": from the
// last "." after the last delimiter, dot included, case kept; "" when none.
std::string WindowsFileExt(std::string_view name);
// The text after the last "\\" or ":".
std::string WindowsFileName(std::string_view name);

} // namespace velmora
