/*
 * Builds the header's date text from the formatted date-time, keeping only its first three digit
 * groups and checking that the result parses as a date.
 */
#include "core/RunHeader.h"

#include "support/FormatSettings.h"

#include <vector>

namespace velmora {

std::string LogHeaderDateText(TDateTime value)
{
    const TFormatSettings& fs = FormatSettings();
    std::string text = DateTimeToStr(value, fs);
    std::vector<std::string> groups;
    std::size_t i = 0;
    // Digits after the third group, such as the time in "3/7/2024 9:05", are never read; that text
    // gives 03, 07 and 2024.
    while (i < text.size() && groups.size() < 3) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        std::string group = text.substr(start, i - start);
        if (group.size() == 1)
            group = "0" + group;
        groups.push_back(std::move(group));
    }
    std::string joined;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g > 0)
            joined += fs.DateSeparator;
        joined += groups[g];
    }
    TDateTime check = 0;
    if (!TryStrToDate(joined, check, fs))
        return DateToStr(Date(), fs);
    return joined;
}

} // namespace velmora
