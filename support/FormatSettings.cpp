/*
 * Builds the date and time format settings and uses them to print and parse TDateTime values.
 * LocaleFormatSettings reads the time locale named by the environment through nl_langinfo_l and
 * turns its strftime date and time formats into pictures with PictureFromStrftime. FormatDateTime
 * walks a picture in AppendDateTime; the 'c', 't' and long 'd' codes recurse into the settings'
 * own pictures, with a depth limit. The TryStrTo functions parse the opposite way: they split text
 * at the settings' separators and order the numbers by DateOrder before encoding. FormatSettings
 * keeps one settings object, loaded from the locale on its first call.
 */
#include "FormatSettings.h"

#include "StringUtils.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <vector>

namespace velmora {
namespace {

// Turns a strftime date or time format into a picture; the first separator found
// becomes the settings' separator and is written as "/" or ":" in the picture.
std::string PictureFromStrftime(std::string_view fmt, bool isDate, char& separator, bool& twelveHour)
{
    // "%d.%m.%Y" gives the picture "dd/mm/yyyy" with the separator '.'. The picture uses the
    // neutral '/' or ':', which AppendDateTime replaces with the settings' separator when it
    // prints.
    std::string pic;
    bool sepFound = false;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        const char c = fmt[i];
        if (c != '%') {
            // A separator character that differs from the first one found is quoted, so it prints
            // as itself and not as the settings' separator.
            if (c == '.' || c == '/' || c == '-' || c == ':' || c == ' ') {
                if (c != ' ' && !sepFound) {
                    separator = c;
                    sepFound = true;
                }
                if (c == ' ') pic += ' ';
                else if (c == separator) pic += isDate ? '/' : ':';
                else pic += std::string("'") + c + "'";
            } else {
                // Each other literal character is quoted on its own, so that letters such as 'h'
                // or 'd' in the locale format are not read as picture codes.
                pic += std::string("'") + c + "'";
            }
            continue;
        }
        // A '%' at the very end of the format ends the loop, and nothing is added for it.
        if (++i >= fmt.size()) break;
        char f = fmt[i];
        // glibc flags and the E/O alternative-form modifiers only change how a field looks, so
        // they are skipped and the letter after them is read.
        if (f == 'E' || f == 'O' || f == '-' || f == '_' || f == '0') { // modifiers
            if (++i >= fmt.size()) break;
            f = fmt[i];
        }
        switch (f) {
        case 'd': pic += "dd"; break;
        case 'e': pic += "d"; break;
        case 'm': pic += "mm"; break;
        case 'b': case 'h': pic += "mmm"; break;
        case 'B': pic += "mmmm"; break;
        case 'y': pic += "yy"; break;
        case 'Y': case 'C': pic += "yyyy"; break;
        case 'a': pic += "ddd"; break;
        case 'A': pic += "dddd"; break;
        case 'H': pic += "hh"; break;
        case 'k': pic += "h"; break;
        case 'I': pic += "hh"; twelveHour = true; break;
        case 'l': pic += "h"; twelveHour = true; break;
        case 'M': pic += "nn"; break;
        case 'S': pic += "ss"; break;
        case 'p': case 'P': pic += "ampm"; twelveHour = true; break;
        case 'T': pic += "hh:nn:ss"; if (!sepFound) { separator = ':'; sepFound = true; } break;
        case 'R': pic += "hh:nn"; if (!sepFound) { separator = ':'; sepFound = true; } break;
        case 'r': pic += "hh:nn:ss ampm"; twelveHour = true; if (!sepFound) { separator = ':'; sepFound = true; } break;
        case 'D': pic += "mm/dd/yy"; if (!sepFound) { separator = '/'; sepFound = true; } break;
        // The picture gets slashes while the separator becomes '-', so the printed date shows '-'
        // if no other separator came first.
        case 'F': pic += "yyyy/mm/dd"; if (!sepFound) { separator = '-'; sepFound = true; } break;
        case 'n': case 't': pic += ' '; break;
        case '%': pic += "'%'"; break;
        // Codes without a picture are dropped, which can leave blanks at the end. The loop below
        // trims them.
        default: break; // time zones and week numbers have no picture
        }
    }
    while (!pic.empty() && pic.back() == ' ') pic.pop_back();
    return pic;
}

bool IsCLocaleName(const char* name)
{
    // Null, empty, "C" and "POSIX" all mean the default settings should stay.
    return !name || !*name || std::string_view(name) == "C" || std::string_view(name) == "POSIX";
}

std::string PaddedNumber(int value, int width)
{
    // Prints the absolute value, so a negative number loses its sign.
    std::string s = std::to_string(value < 0 ? -value : value);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
    return s;
}

void AppendDateTime(std::string& out, std::string_view pic, TDateTime value,
                    const TFormatSettings& fs, int depth);

// Whether an "ampm"-style marker is in the picture: hours then count 1 to 12.
bool PictureIsTwelveHour(std::string_view pic)
{
    // Looks at the whole picture before printing, so "h:nn ampm" shows 13:05 as 1:05 with the PM
    // string even though the hour comes before the marker.
    return FindText(pic, "ampm") != std::string_view::npos ||
           FindText(pic, "am/pm") != std::string_view::npos ||
           FindText(pic, "a/p") != std::string_view::npos;
}

void AppendDateTime(std::string& out, std::string_view pic, TDateTime value,
                    const TFormatSettings& fs, int depth)
{
    // Stops endless recursion when a settings picture itself contains 'c', 't' or a long 'd' run.
    if (depth > 2) return; // "c" inside a format that "c" expands to: stop
    const DateParts p = DecodeDateTime(value);
    const bool twelve = PictureIsTwelveHour(pic);
    bool lastWasHour = false;
    std::size_t i = 0;
    auto runOf = [&](char c) {
        std::size_t n = 0;
        while (i + n < pic.size() && LowCase(pic[i + n]) == c) ++n;
        return n;
    };
    while (i < pic.size()) {
        const char c = pic[i];
        const char lc = LowCase(c);
        if (c == '\'' || c == '"') {
            // The text between matching quotes is copied as is. An unclosed quote copies the rest
            // of the picture.
            const std::size_t end = pic.find(c, i + 1);
            const std::size_t stop = end == std::string_view::npos ? pic.size() : end;
            out.append(pic.substr(i + 1, stop - i - 1));
            i = stop == pic.size() ? stop : stop + 1;
            continue;
        }
        if (lc == 'a') {
            if (StartsText("ampm", pic.substr(i))) {
                // "ampm" uses the settings' strings. The "am/pm" and "a/p" forms print fixed
                // English letters, in the case of the picture's first letter.
                out += p.hour < 12 ? fs.TimeAMString : fs.TimePMString;
                i += 4;
            } else if (StartsText("am/pm", pic.substr(i))) {
                const bool upper = c == 'A';
                out += p.hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
                i += 5;
            } else if (StartsText("a/p", pic.substr(i))) {
                const bool upper = c == 'A';
                out += p.hour < 12 ? (upper ? 'A' : 'a') : (upper ? 'P' : 'p');
                i += 3;
            } else {
                // A lone 'a' that starts none of the markers is printed as itself.
                out += c;
                ++i;
            }
            continue;
        }
        switch (lc) {
        case 'y': {
            const std::size_t n = runOf('y');
            // One or two 'y' print the year modulo 100; three or more print four digits, so 2024
            // gives "24" or "2024".
            out += n <= 2 ? PaddedNumber(p.year % 100, 2) : PaddedNumber(p.year, 4);
            i += n;
            lastWasHour = false;
            break;
        }
        case 'm': {
            const std::size_t n = runOf('m');
            // Right after an hour, 'm' means minutes. In "hh:mm" the ':' case does not clear
            // lastWasHour, so the 'm's print minutes.
            if (lastWasHour && n <= 2) {
                out += PaddedNumber(p.minute, static_cast<int>(n));
            } else if (n == 1 || n == 2) {
                out += PaddedNumber(p.month, static_cast<int>(n));
            } else if (n == 3) {
                // month is 1..12 after decoding, so the index stays inside the name arrays.
                out += fs.ShortMonthNames[p.month - 1];
            } else {
                out += fs.LongMonthNames[p.month - 1];
            }
            i += n;
            lastWasHour = false;
            break;
        }
        case 'd': {
            const std::size_t n = runOf('d');
            // Two 'd' print the day of month, three or four the day name by dayOfWeek (1 =
            // Sunday), five the short date and six or more the long date.
            if (n <= 2) out += PaddedNumber(p.day, static_cast<int>(n));
            else if (n == 3) out += fs.ShortDayNames[p.dayOfWeek - 1];
            else if (n == 4) out += fs.LongDayNames[p.dayOfWeek - 1];
            else if (n == 5) AppendDateTime(out, fs.ShortDateFormat, value, fs, depth + 1);
            else AppendDateTime(out, fs.LongDateFormat, value, fs, depth + 1);
            i += n;
            lastWasHour = false;
            break;
        }
        case 'h': {
            const std::size_t n = runOf('h');
            int h = p.hour;
            if (twelve) {
                // In twelve-hour pictures 0 and 12 both print as 12, and 13 prints as 1.
                h %= 12;
                if (h == 0) h = 12;
            }
            out += PaddedNumber(h, n >= 2 ? 2 : 1);
            i += n;
            lastWasHour = true;
            break;
        }
        case 'n': {
            const std::size_t n = runOf('n');
            out += PaddedNumber(p.minute, n >= 2 ? 2 : 1);
            i += n;
            lastWasHour = false;
            break;
        }
        case 's': {
            const std::size_t n = runOf('s');
            out += PaddedNumber(p.second, n >= 2 ? 2 : 1);
            i += n;
            lastWasHour = false;
            break;
        }
        case 'z': {
            const std::size_t n = runOf('z');
            // Three or more 'z' print zero-padded milliseconds; fewer print them unpadded.
            out += PaddedNumber(p.msec, n >= 3 ? 3 : 1);
            i += n;
            break;
        }
        case 't': {
            const std::size_t n = runOf('t');
            AppendDateTime(out, n >= 2 ? fs.LongTimeFormat : fs.ShortTimeFormat, value, fs,
                           depth + 1);
            i += n;
            break;
        }
        case 'c': {
            AppendDateTime(out, fs.ShortDateFormat, value, fs, depth + 1);
            // The time is appended only when there is one, so a value at midnight prints as a bare
            // date.
            if (TimeOf(value) != 0) {
                out += ' ';
                AppendDateTime(out, fs.LongTimeFormat, value, fs, depth + 1);
            }
            ++i;
            break;
        }
        case '/': out += fs.DateSeparator; ++i; break;
        case ':': out += fs.TimeSeparator; ++i; break;
        default: out += c; ++i; break;
        }
    }
}

// Numbers of a text split at a separator; false on anything but digits and blanks.
bool ReadNumberGroups(std::string_view text, char separator, std::vector<int>& numbers)
{
    // Any piece that is empty, longer than nine characters or signed fails the whole text. Nine
    // digits always fit in an int.
    numbers.clear();
    for (const std::string& piece : SplitString(text, separator)) {
        const std::string t = Trim(piece);
        long long v = 0;
        if (t.empty() || t.size() > 9 || t[0] == '-' || t[0] == '+' || !TryStrToInt(t, v))
            return false;
        numbers.push_back(static_cast<int>(v));
    }
    return true;
}

// The order of day, month and year in a short date picture, e.g. "MDY".
std::string DateOrder(std::string_view pic)
{
    std::string order;
    for (char c : pic) {
        const char u = UpCase(c);
        // Only the first of each letter counts, case-insensitively: "dd/mm/yyyy" gives "DMY".
        if ((u == 'D' || u == 'M' || u == 'Y') && order.find(u) == std::string::npos) order += u;
    }
    // A picture that lacks one of the three falls back to month-day-year.
    return order.size() == 3 ? order : "MDY";
}

} // namespace

TFormatSettings CFormatSettings() { return TFormatSettings{}; }

TFormatSettings LocaleFormatSettings()
{
    TFormatSettings fs;
    // Follows the POSIX order: LC_ALL first, then LC_TIME, then LANG.
    const char* name = std::getenv("LC_ALL");
    if (!name || !*name) name = std::getenv("LC_TIME");
    if (!name || !*name) name = std::getenv("LANG");
    if (IsCLocaleName(name)) return fs;
    locale_t loc = newlocale(LC_TIME_MASK, name, static_cast<locale_t>(nullptr));
    // A locale that cannot be loaded leaves the defaults in place.
    if (loc == static_cast<locale_t>(nullptr)) return fs;

    bool twelve = false;
    char dateSep = '/';
    // The date and time formats are read separately, each with its own separator.
    const std::string datePic = PictureFromStrftime(nl_langinfo_l(D_FMT, loc), true, dateSep, twelve);
    twelve = false;
    char timeSep = ':';
    const std::string timePic = PictureFromStrftime(nl_langinfo_l(T_FMT, loc), false, timeSep, twelve);
    if (!datePic.empty()) {
        fs.ShortDateFormat = datePic;
        fs.DateSeparator = dateSep;
    }
    if (!timePic.empty()) {
        fs.LongTimeFormat = timePic;
        fs.TimeSeparator = timeSep;
        // The short time is the long one without seconds: "hh:nn:ss" gives "hh:nn".
        std::string shortPic = timePic;
        const std::size_t sec = shortPic.find(":ss");
        if (sec != std::string::npos) shortPic.erase(sec, 3);
        fs.ShortTimeFormat = shortPic;
    }
    const char* am = nl_langinfo_l(AM_STR, loc);
    const char* pm = nl_langinfo_l(PM_STR, loc);
    // Empty locale strings keep the default markers, so "ampm" never prints nothing.
    if (am && *am) fs.TimeAMString = am;
    if (pm && *pm) fs.TimePMString = pm;
    static constexpr nl_item abmon[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4, ABMON_5, ABMON_6,
                                          ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
    static constexpr nl_item mon[12] = {MON_1, MON_2, MON_3, MON_4, MON_5, MON_6,
                                        MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
    // ABDAY_1 and DAY_1 are Sunday, which matches dayOfWeek - 1 as the index in AppendDateTime.
    static constexpr nl_item abday[7] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
    static constexpr nl_item day[7] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
    for (int i = 0; i < 12; ++i) {
        fs.ShortMonthNames[i] = nl_langinfo_l(abmon[i], loc);
        fs.LongMonthNames[i] = nl_langinfo_l(mon[i], loc);
    }
    for (int i = 0; i < 7; ++i) {
        fs.ShortDayNames[i] = nl_langinfo_l(abday[i], loc);
        fs.LongDayNames[i] = nl_langinfo_l(day[i], loc);
    }
    // Every read from loc comes before this call.
    freelocale(loc);
    return fs;
}

TFormatSettings& FormatSettings()
{
    // Loaded from the locale once, on the first call. Callers get a reference, so a change made
    // through it affects every later caller.
    static TFormatSettings settings = LocaleFormatSettings();
    return settings;
}

std::string FormatDateTime(std::string_view picture, TDateTime value, const TFormatSettings& fs)
{
    std::string out;
    // An empty picture prints like "c": the short date, plus the long time when the value has one.
    AppendDateTime(out, picture.empty() ? std::string_view("c") : picture, value, fs, 0);
    return out;
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs)
{
    return FormatDateTime("c", value, fs);
}

std::string DateToStr(TDateTime value, const TFormatSettings& fs)
{
    return FormatDateTime(fs.ShortDateFormat, value, fs);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& fs)
{
    return FormatDateTime(fs.LongTimeFormat, value, fs);
}

bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& fs)
{
    std::string t = Trim(text);
    int ampm = 0; // 0 none, 1 AM, 2 PM
    // Removes a marker at either end of the text; once one marker is found, the later calls do
    // nothing. The locale's strings are tried before the plain "AM" and "PM".
    auto takeMarker = [&](const std::string& marker, int kind) {
        if (marker.empty() || ampm) return;
        if (StartsText(marker, t)) {
            t = Trim(t.substr(marker.size()));
            ampm = kind;
        } else if (EndsText(marker, t)) {
            t = Trim(t.substr(0, t.size() - marker.size()));
            ampm = kind;
        }
    };
    takeMarker(fs.TimeAMString, 1);
    takeMarker(fs.TimePMString, 2);
    takeMarker("AM", 1);
    takeMarker("PM", 2);
    if (t.empty()) return false;

    int msec = 0;
    const std::size_t dot = t.find('.');
    if (dot != std::string::npos) {
        long long z = 0;
        const std::string frac = t.substr(dot + 1);
        // One to three digits after the dot are read as a plain number: ".5" gives 5 ms, not 500.
        if (frac.empty() || frac.size() > 3 || frac[0] == '-' || frac[0] == '+' || !TryStrToInt(frac, z))
            return false;
        msec = static_cast<int>(z);
        t.erase(dot);
    }
    std::vector<int> parts;
    if (!ReadNumberGroups(t, fs.TimeSeparator, parts) || parts.empty() || parts.size() > 3)
        return false;
    int hour = parts[0];
    const int min = parts.size() > 1 ? parts[1] : 0;
    const int sec = parts.size() > 2 ? parts[2] : 0;
    if (ampm) {
        // With a marker, "12 AM" gives hour 0, "2:30 PM" gives 14:30, and "13 PM" fails.
        if (hour < 1 || hour > 12) return false;
        if (hour == 12) hour = 0;
        if (ampm == 2) hour += 12;
    }
    // Without a marker, TryEncodeTime alone checks the ranges, so "25:00" fails there.
    return TryEncodeTime(hour, min, sec, msec, value);
}

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& fs)
{
    std::vector<int> parts;
    if (!ReadNumberGroups(Trim(text), fs.DateSeparator, parts) || parts.size() < 2 || parts.size() > 3)
        return false;
    std::string order = DateOrder(fs.ShortDateFormat);
    int year = DecodeDateTime(Date()).year, month = 0, day = 0;
    // With two numbers the year is left out, so "DMY" reads day then month, and the year stays the
    // current one.
    if (parts.size() == 2) order.erase(order.find('Y'), 1);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (order[i] == 'Y') year = parts[i];
        else if (order[i] == 'M') month = parts[i];
        else day = parts[i];
    }
    // Only a three-part date widens a two-digit year: 49 gives 2049 and 50 gives 1950.
    if (parts.size() == 3 && year < 100) year += year < 50 ? 2000 : 1900;
    return TryEncodeDate(year, month, day, value);
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& fs)
{
    const std::string t = Trim(text);
    // Everything before the first blank is the date and the rest is the time, so an AM or PM
    // marker belongs to the time part.
    const std::size_t blank = t.find(' ');
    TDateTime date = 0, time = 0;
    if (blank == std::string::npos) {
        if (!TryStrToDate(t, date, fs)) return false;
        value = date;
        return true;
    }
    if (!TryStrToDate(t.substr(0, blank), date, fs) || !TryStrToTime(t.substr(blank + 1), time, fs))
        return false;
    value = date + time;
    return true;
}

} // namespace velmora
