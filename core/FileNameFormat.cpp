/*
 * Builds attachment file names from a user's format by replacing bracketed tokens with message
 * values. ExpandFileNameFormat formats the message date three ways, puts the values in token order
 * and hands them to Expand, which cleans each value with MakeSafeNamePart before substituting it
 * and fills the random-number token last. ExpandFileNameFormatFor derives name and extension from
 * the attachment name with the Windows name helpers below, and PreviewFileNameFormat feeds the
 * tokens' preview values with the current time.
 */
#include "core/FileNameFormat.h"

#include "support/Utf8Text.h"
#include "support/StringUtils.h"

#include <cstdio>
#include <ctime>
#include <random>

namespace velmora {

namespace {

// Replaces every occurrence of from in s, left to right, without overlap.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    // An empty from would match at every position without advancing, so it is left alone; a string
    // without a match is not rebuilt.
    if (from.empty() || s.find(from) == std::string::npos)
        return;
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = s.find(from, pos);
        if (hit == std::string::npos)
            break;
        out.append(s, pos, hit - pos);
        out.append(to);
        // Scanning resumes after the match, so ".." in "..." is replaced once, leaving "_.".
        pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    s = std::move(out);
}

void ReplaceChar(std::string& s, char from, char to) {
    for (char& c : s)
        if (c == from)
            c = to;
}

std::string TwoDigits(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

std::string Expand(std::string_view format, const std::array<std::string_view, 13>& values,
                   std::string_view dateTime, std::string_view dateOnly, std::string_view timeOnly) {
    std::string working(format);
    // Formats without a bracket cannot hold a token: spare the thirteen scans.
    if (working.find('[') == std::string::npos)
        return working;
    for (std::size_t i = 0; i < 13; ++i) {
        const TFileNameToken& token = FileNameTokens[i];
        if (working.find(token.Token) == std::string::npos)
            continue;
        std::string_view value = values[i];
        // Slots 6 to 8 of values are empty; those tokens take the three formatted date strings
        // instead.
        if (i == 6)
            value = dateTime;
        else if (i == 7)
            value = dateOnly;
        else if (i == 8)
            value = timeOnly;
        // Only tokens marked KeepPathDelimiters keep backslashes in their value; '/' is replaced
        // in every value.
        std::string cleaned = MakeSafeNamePart(value, token.Cleaning == TNameCleaning::KeepPathDelimiters);
        ReplaceAll(working, token.Token, cleaned);
    }
    const std::string_view random = FileNameTokens[13].Token;
    // The random number is digits only and is not cleaned; it is seeded with the time, so every
    // call within one second gets the same number.
    if (working.find(random) != std::string::npos)
        ReplaceAll(working, random, RandomNumberForSeconds(static_cast<std::int64_t>(std::time(nullptr))));
    return working;
}

std::string SubjectOrDefault(std::string_view subject) {
    std::string s = Trim(subject);
    return s.empty() ? std::string("No Subject") : s;
}

} // namespace

std::string MakeSafeNamePart(std::string_view value, bool keepPathDelimiters) {
    // Controls inside a value become "_" like the other characters Windows refuses
    // in names; a bidirectional override would also show the name in another order
    // than it is stored ("gpj.exe" read backwards).
    std::string s = ReplaceControlChars(Trim(value), "_");
    ReplaceChar(s, '/', '_');
    if (!keepPathDelimiters)
        ReplaceChar(s, '\\', '_');
    for (char c : {':', '>', '<', '*', '"', '?', '|'})
        ReplaceChar(s, c, '_');
    // "a..b" gives "a_b", and "..." gives "_.".
    ReplaceAll(s, "..", "_");
    return s;
}

std::string FormatMessageDateOnly(TDateTime value) {
    const DateParts p = DecodeDateTime(value);
    // The year is not padded while month and day are, so year 5, month 3, day 7 gives "5.03.07".
    return std::to_string(p.year) + "." + TwoDigits(p.month) + "." + TwoDigits(p.day);
}

std::string FormatMessageTimeOnly(TDateTime value) {
    const DateParts p = DecodeDateTime(value);
    // Dots instead of colons keep the time from being turned into underscores by MakeSafeNamePart.
    return TwoDigits(p.hour) + "." + TwoDigits(p.minute) + "." + TwoDigits(p.second);
}

std::string FormatMessageDateTime(TDateTime value) {
    return FormatMessageDateOnly(value) + " " + FormatMessageTimeOnly(value);
}

std::string RandomNumberForSeconds(std::int64_t seconds) {
    // The cast keeps only the low 32 bits of the seconds as the seed, and equal seeds give equal
    // numbers.
    std::mt19937 generator(static_cast<std::uint32_t>(seconds));
    const std::uint32_t value = generator() >> 1; // non-negative 31-bit
    // After the shift the value lies in 0..2147483647, and the modulus maps only 2147483647 itself
    // to 0, so the text lies in 0..2147483646.
    return std::to_string(value % 2147483647u);
}

std::string ExpandFileNameFormat(std::string_view format, std::string_view originalFileName,
                                 std::string_view fileNameWithoutExt, std::string_view fileExtension,
                                 std::string_view folderName, std::string_view fullFolderName,
                                 std::string_view subject, TDateTime messageDate,
                                 std::string_view fromName, std::string_view fromEmail,
                                 std::string_view toName, std::string_view toEmail) {
    const std::string dateTime = FormatMessageDateTime(messageDate);
    const std::string dateOnly = FormatMessageDateOnly(messageDate);
    const std::string timeOnly = FormatMessageTimeOnly(messageDate);
    // A subject that is empty after trimming is named "No Subject".
    const std::string subjectText = SubjectOrDefault(subject);
    const std::array<std::string_view, 13> values = {
        originalFileName, fileNameWithoutExt, fileExtension, folderName, fullFolderName,
        subjectText,      {},                 {},            {},         fromName,
        fromEmail,        toName,             toEmail};
    return Expand(format, values, dateTime, dateOnly, timeOnly);
}

std::string ExpandFileNameFormatFor(std::string_view format, std::string_view originalFileName,
                                    std::string_view folderName, std::string_view fullFolderName,
                                    std::string_view subject, TDateTime messageDate,
                                    std::string_view fromName, std::string_view fromEmail) {
    // The recipient name and address are passed empty, so their tokens expand to nothing.
    return ExpandFileNameFormat(format, originalFileName, AttachmentNameWithoutExt(originalFileName),
                                AttachmentExtensionOnly(originalFileName), folderName, fullFolderName,
                                subject, messageDate, fromName, fromEmail, {}, {});
}

std::string PreviewFileNameFormat(std::string_view format) {
    const TDateTime now = Now();
    // Preview entries 6 to 8 are not used; the date tokens show the current time.
    const auto preview = [](std::size_t i) { return FileNameTokens[i].PreviewValue; };
    return ExpandFileNameFormat(format, preview(0), preview(1), preview(2), preview(3), preview(4),
                                preview(5), now, preview(9), preview(10), preview(11), preview(12));
}

std::string WindowsFileName(std::string_view name) {
    // Splits at the last backslash or colon, so "C:\dir\b.txt" and "C:b.txt" both give "b.txt";
    // '/' does not split.
    const std::size_t delim = name.find_last_of("\\:");
    return std::string(delim == std::string_view::npos ? name : name.substr(delim + 1));
}

std::string WindowsFileExt(std::string_view name) {
    const std::size_t dot = name.find_last_of(".\\:");
    // When the last of '.', '\' or ':' is not a dot, that dot belongs to a folder, so "d.x\file"
    // has no extension; "a.tar.gz" gives ".gz" and "file." gives ".".
    if (dot == std::string_view::npos || name[dot] != '.')
        return {};
    return std::string(name.substr(dot));
}

std::string AttachmentNameWithoutExt(std::string_view name) {
    std::string last = WindowsFileName(name);
    const std::string ext = WindowsFileExt(last);
    // Drops the extension with its dot: "b.txt" gives "b".
    last.resize(last.size() - ext.size());
    return last;
}

std::string AttachmentExtensionOnly(std::string_view name) {
    const std::string ext = WindowsFileExt(name);
    // Strips the leading dot, so "b.txt" gives "txt" and "file." gives "".
    return ext.empty() ? ext : ext.substr(1);
}

} // namespace velmora
