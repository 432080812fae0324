/*
 * Expands Windows-style date and time pictures through one scanner, Walk. Walk splits the picture
 * into quoted text and runs of a single letter, and asks a per-call lambda to expand each run. The
 * date and time expanders both use it, and ExpandDateTimePictures chains them with the date pass
 * first.
 */
#include "DateTimePictures.h"

namespace velmora {
namespace {

std::string Padded(int value, int width)
{
    // Pads with zeros on the left only, and a wider value is never cut: Padded(7, 2) gives "07",
    // Padded(123, 2) gives "123".
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
    return s;
}

// Walks `picture`, handing each run of a picture letter to `expand` (which returns
// false for letters it does not know) and copying everything else; quoted text is
// copied without its quotes.
template <typename Expand>
std::string Walk(std::string_view picture, Expand expand)
{
    std::string out;
    std::size_t i = 0;
    while (i < picture.size()) {
        const char c = picture[i];
        // Outside quoted text a doubled quote is one literal quote. A single quote opens quoted
        // text that runs to the next lone quote, or to the end of the picture when none follows.
        if (c == '\'') {
            if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                out += '\'';
                i += 2;
                continue;
            }
            ++i;
            while (i < picture.size()) {
                if (picture[i] == '\'') {
                    if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                        out += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += picture[i++];
            }
            continue;
        }
        std::size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c) ++run;
        if (expand(c, static_cast<int>(run), out)) {
            i += run;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

} // namespace

std::string ExpandDatePictures(std::string_view picture, const DateParts& when, const TFormatSettings& fs)
{
    // Clamping only keeps the name-table indexes in range; the numeric d and M pictures print the
    // raw values.
    const int month = Clamp(when.month, 1, 12);
    const int dow = Clamp(when.dayOfWeek, 1, 7);
    return Walk(picture, [&](char c, int run, std::string& out) {
        switch (c) {
        case 'd':
            if (run == 1) out += std::to_string(when.day);
            else if (run == 2) out += Padded(when.day, 2);
            else if (run == 3) out += fs.ShortDayNames[dow - 1];
            else out += fs.LongDayNames[dow - 1];
            return true;
        case 'M':
            if (run == 1) out += std::to_string(when.month);
            else if (run == 2) out += Padded(when.month, 2);
            else if (run == 3) out += fs.ShortMonthNames[month - 1];
            else out += fs.LongMonthNames[month - 1];
            return true;
        case 'y':
            // Example: for year 5, y gives "5", yy gives "05", and three or more y's give "0005".
            if (run == 1) out += std::to_string(when.year % 100);
            else if (run == 2) out += Padded(when.year % 100, 2);
            else out += Padded(when.year, 4);
            return true;
        case 'g':
            out += "A.D.";
            return true;
        default:
            return false;
        }
    });
}

std::string ExpandTimePictures(std::string_view picture, const DateParts& when, const TFormatSettings& fs)
{
    // Hour 0 shows as 12 and hour 13 as 1. Hours 0 to 11 take TimeAMString and 12 to 23 take
    // TimePMString.
    const int hour12 = when.hour % 12 == 0 ? 12 : when.hour % 12;
    const std::string& designator = when.hour < 12 ? fs.TimeAMString : fs.TimePMString;
    return Walk(picture, [&](char c, int run, std::string& out) {
        // Any run of two or more letters pads to two digits, so hhh acts like hh.
        const int width = run >= 2 ? 2 : 1;
        switch (c) {
        case 'h': out += Padded(hour12, width); return true;
        case 'H': out += Padded(when.hour, width); return true;
        case 'm': out += Padded(when.minute, width); return true;
        case 's': out += Padded(when.second, width); return true;
        case 't':
            if (run == 1) out += designator.substr(0, 1);
            else out += designator;
            return true;
        default: return false;
        }
    });
}

std::string ExpandDateTimePictures(std::string_view picture, const DateParts& when, const TFormatSettings& fs)
{
    return ExpandTimePictures(ExpandDatePictures(picture, when, fs), when, fs);
}

} // namespace velmora
