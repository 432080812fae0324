/*
 * Parses the date text of mail stores. It splits the text into words at blanks and commas and
 * tests each word in turn as a time, a zone, a month, a day or a year, keeping the first of each.
 * DaysFromCivil turns the found date into a day count, which ParseMailDate combines with the time
 * and zone into Unix seconds.
 */
#include "platform/storens/MailDate.h"

#include "support/DateTime.h"
#include "support/StringUtils.h"

#include <array>

namespace velmora::storens {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!IsDigit(c))
            return false;
    return true;
}

// Callers pass only words already checked by AllDigits and at most four characters long, so the
// sum cannot overflow.
int Number(std::string_view digits)
{
    int value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

int MonthOf(std::string_view word)
{
    static constexpr std::array<std::string_view, 12> names = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    if (word.size() < 3)
        return 0;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (StartsText(names[i], word)) {
            // "Mar" and "March" name the month; "Marvin" does not.
            static constexpr std::array<std::string_view, 12> full = {
                "january", "february", "march",     "april",   "may",      "june",
                "july",    "august",   "september", "october", "november", "december"};
            // A three-letter word is the abbreviation itself; a longer one must be a prefix of the
            // full name, so "Sept" gives 9 while "Marvin" is longer than "march".
            if (word.size() == 3 || (word.size() <= full[i].size() &&
                                     StartsText(word, full[i])))
                return static_cast<int>(i) + 1;
        }
    return 0;
}

// "h:mm" or "h:mm:ss"; false when the word is no time.
bool ParseTime(std::string_view word, int& hour, int& minute, int& second)
{
    // "03:33:20" splits into h "03", m "33" and s "20"; "22:02" leaves s empty and reads second 0.
    std::size_t colon = word.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view h = word.substr(0, colon);
    std::string_view rest = word.substr(colon + 1);
    std::string_view m = rest, s;
    if (std::size_t colon2 = rest.find(':'); colon2 != std::string_view::npos) {
        m = rest.substr(0, colon2);
        s = rest.substr(colon2 + 1);
        if (!AllDigits(s) || s.size() != 2)
            return false;
    }
    if (!AllDigits(h) || h.size() > 2 || !AllDigits(m) || m.size() != 2)
        return false;
    int hh = Number(h), mm = Number(m), ss = s.empty() ? 0 : Number(s);
    if (hh > 23 || mm > 59 || ss > 60)
        return false;
    hour = hh;
    minute = mm;
    second = ss;
    return true;
}

// Offset east of UTC in minutes, when the word is a zone.
std::optional<int> ZoneOf(std::string_view word)
{
    // "-0700" gives hh 7 and mm 0, which is -420 minutes.
    if (word.size() == 5 && (word[0] == '+' || word[0] == '-') && AllDigits(word.substr(1))) {
        int hh = Number(word.substr(1, 2)), mm = Number(word.substr(3, 2));
        if (hh > 23 || mm > 59)
            return std::nullopt;
        int minutes = hh * 60 + mm;
        return word[0] == '-' ? -minutes : minutes;
    }
    struct Named {
        std::string_view name;
        int hours;
    };
    static constexpr std::array<Named, 11> named = {{{"UT", 0},
                                                     {"UTC", 0},
                                                     {"GMT", 0},
                                                     {"EST", -5},
                                                     {"EDT", -4},
                                                     {"CST", -6},
                                                     {"CDT", -5},
                                                     {"MST", -7},
                                                     {"MDT", -6},
                                                     {"PST", -8},
                                                     {"PDT", -7}}};
    // A word matching no name, such as "MET", gives no zone, and the caller goes on to test it as
    // another part.
    for (const Named& n : named)
        if (SameText(word, n.name))
            return n.hours * 60;
    return std::nullopt;
}

std::int64_t DaysFromCivil(int y, int m, int d)
{
    // Days since 1970-01-01 in the proleptic Gregorian calendar.
    y -= m <= 2;
    // January and February count as the last months of the previous year, so the leap day ends
    // each shifted year; 1970-01-01 gives era 4, yoe 369, doy 306, doe 135080, and
    // 4*146097+135080-719468 = 0.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

} // namespace

std::optional<std::int64_t> ParseMailDate(std::string_view text)
{
    // Negative hour and year, and zero month and day, mark parts not found yet.
    int month = 0, day = 0, year = -1, hour = -1, minute = 0, second = 0;
    int zone = 0;
    bool afterTime = false;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (IsTrimmable(text[i]) || text[i] == ','))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !IsTrimmable(text[i]) && text[i] != ',')
            ++i;
        std::string_view word = text.substr(start, i - start);
        if (word.empty())
            break;
        if (hour < 0 && ParseTime(word, hour, minute, second)) {
            afterTime = true;
            continue;
        }
        // A zone is taken only from the word right after the time; any other word there falls
        // through to the tests below.
        if (afterTime) {
            afterTime = false;
            if (std::optional<int> z = ZoneOf(word)) {
                zone = *z;
                continue;
            }
        }
        if (month == 0)
            if (int m = MonthOf(word)) {
                month = m;
                continue;
            }
        if (AllDigits(word)) {
            // In "Tue Mar  4 03:33:20 2003" the "4" becomes the day, and "2003" becomes the year
            // at the four-digit test below.
            if (word.size() <= 2 && day == 0 && Number(word) >= 1) {
                day = Number(word);
                continue;
            }
            if (word.size() == 4 && year < 0) {
                year = Number(word);
                continue;
            }
            // Once the day is set, a two-digit word is a year: "03" becomes 2003 and "98" becomes
            // 1998.
            if (word.size() == 2 && year < 0) {
                int yy = Number(word);
                year = yy >= 50 ? 1900 + yy : 2000 + yy;
                continue;
            }
        }
    }
    if (month == 0 || day == 0 || year < 1601 || hour < 0 || !IsValidDate(year, month, day))
        return std::nullopt;
    std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                           second;
    // For "Fri, 26 Sep 2025 10:18:40 -0700" the zone is -420, so 25200 seconds are added, which is
    // 17:18:40 UTC.
    return seconds - static_cast<std::int64_t>(zone) * 60;
}

} // namespace velmora::storens
