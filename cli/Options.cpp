#include "cli/Options.h"

#include "support/FormatSettings.h"
#include "support/StringUtils.h"

#include <cstdio>

namespace velmora {

bool ParseCliDate(const std::string& text, TDateTime& value)
{
    const std::string t = Trim(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    char sep = 0;
    const int n = std::sscanf(t.c_str(), "%4d-%2d-%2d%n%c%2d:%2d:%2d", &y, &mo, &d, &used, &sep, &h, &mi, &s);
    TDateTime date = 0, time = 0;
    if (n >= 3) {
        if (n == 3 && static_cast<std::size_t>(used) != t.size()) return false;
        if (n > 3 && sep != ' ' && sep != 'T') return false;
        if (n == 4 || n == 5) return false; // a separator without a whole time
        if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, s, 0, time)) return false;
        value = date + time;
        return true;
    }
    return TryStrToDateTime(t, value);
}

TStringList ParseExtensionList(const std::string& text)
{
    TStringList entries;
    if (Trim(text).empty()) return entries;
    for (const std::string& piece : SplitString(text, ',')) {
        std::string e = Trim(piece);
        if (!e.empty() && e[0] == '.') e = Trim(e.substr(1));
        if (!e.empty()) entries.push_back(e);
    }
    return entries;
}

} // namespace velmora
