/*
 * Turns command-line text into values: dates for --from and --to, extension lists and single
 * extension patterns, the unknown words of a file-name format, and the kind of store a path names.
 * Each function stands alone and works only on its argument. Bad input is reported by the return
 * value rather than by throwing.
 */
#include "cli/Options.h"

#include "core/FileNameFormat.h"
#include "support/FormatSettings.h"
#include "support/StringUtils.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace velmora {

bool ParseCliDate(const std::string& text, TDateTime& value)
{
    const std::string t = Trim(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    char sep = 0;
    // %n records how many characters the date took and is not counted in n. So n is 3 for a bare
    // date, 4 with a separator, 5 or 6 with hours and minutes, and 7 with seconds; "2024-03-07
    // 09:05" gives n = 6 with seconds 0.
    const int n = std::sscanf(t.c_str(), "%4d-%2d-%2d%n%c%2d:%2d:%2d", &y, &mo, &d, &used, &sep, &h, &mi, &s);
    TDateTime date = 0, time = 0;
    if (n >= 3) {
        // A bare date must be the whole text.
        if (n == 3 && static_cast<std::size_t>(used) != t.size()) return false;
        if (n > 3 && sep != ' ' && sep != 'T') return false;
        if (n == 4 || n == 5) return false; // a separator without a whole time
        // With no time read, h, mi and s stay 0, so a bare date means midnight; TryEncodeDate and
        // TryEncodeTime refuse fields out of range, such as month 13.
        if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, s, 0, time)) return false;
        value = date + time;
        return true;
    }
    // Text that does not begin with the YYYY-MM-DD shape (fewer than three fields read) falls back
    // to the locale parse.
    return TryStrToDateTime(t, value);
}

TStringList ParseExtensionList(const std::string& text)
{
    TStringList entries;
    if (Trim(text).empty()) return entries;
    for (const std::string& piece : SplitString(text, ',')) {
        std::string e = Trim(piece);
        // The second Trim makes ". pdf" give "pdf"; "." alone becomes empty and is dropped.
        if (!e.empty() && e[0] == '.') e = Trim(e.substr(1));
        if (!e.empty()) entries.push_back(e);
    }
    return entries;
}

} // namespace velmora

namespace velmora {

bool ParseExtensionPattern(const std::string& pattern, std::string& extension)
{
    std::string e = Trim(pattern);
    if (e.rfind("*.", 0) == 0)
        e.erase(0, 2);
    else if (!e.empty() && e[0] == '.')
        e.erase(0, 1);
    // "*." or "." alone leaves nothing, which is no extension.
    if (e.empty()) return false;
    // An extension is what follows the last dot of a name: no dot, wildcard,
    // separator or blank can be part of it.
    for (const char c : e) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above pass, so UTF-8 letters are accepted; case is kept ("PDF" stays
        // "PDF"), and "*.tar.gz" fails on its inner dot.
        if (u < 0x80 && !std::isalnum(u) && c != '_' && c != '-' && c != '+' && c != '~' && c != '$')
            return false;
    }
    extension = e;
    return true;
}

TStringList UnknownFormatTokens(const std::string& format)
{
    TStringList unknown;
    for (std::size_t open = format.find('['); open != std::string::npos; open = format.find('[', open + 1)) {
        const std::size_t close = format.find(']', open);
        // An unclosed bracket ends the scan, since no later '[' can have a ']' after it.
        if (close == std::string::npos) break;
        // "[[FolderName]": the inner bracket starts the word.
        const std::size_t inner = format.rfind('[', close);
        // Example "[[FolderName]": at open 0 the last '[' before the ']' is at 1, so this pass is
        // skipped and the pass at 1 yields "[FolderName]".
        if (inner != open) continue;
        const std::string_view word(format.data() + open, close - open + 1);
        bool known = false;
        // Exact comparison with each entry of FileNameTokens, brackets included.
        for (const TFileNameToken& t : FileNameTokens) known = known || t.Token == word;
        if (!known) unknown.emplace_back(word);
    }
    return unknown;
}

TStoreKind DetectStoreKind(const std::string& path)
{
    struct stat st {};
    // stat failing for any reason, not only absence, gives Missing.
    if (::stat(path.c_str(), &st) != 0) return TStoreKind::Missing;
    if (S_ISDIR(st.st_mode)) return TStoreKind::Directory;
    char head[5] = {};
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        const std::size_t n = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
        // Outlook data files, old and new format alike, begin with "!BDN".
        if (n >= 4 && std::memcmp(head, "!BDN", 4) == 0) return TStoreKind::OutlookFile;
        if (n == 5 && std::memcmp(head, "From ", 5) == 0) return TStoreKind::MboxFile;
        // An empty file is an empty mailbox, as the store reads it.
        if (n == 0) return TStoreKind::MboxFile;
    }
    // Also reached when the file cannot be opened, and for any other content.
    return TStoreKind::MessageFile;
}

} // namespace velmora
