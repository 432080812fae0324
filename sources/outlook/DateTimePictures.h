#pragma once
// The date and time picture language of the Windows national-language functions
// (GetDateFormat / GetTimeFormat), which the Outlook source uses for message
// delivery times: "MM/dd/yyyy hh:mm:ss tt" and the rest of that language. Names
// and the AM/PM designators come from the given format settings.
//
// Date pictures: d dd (day), ddd dddd (day name), M MM (month), MMM MMMM (month
// name), y yy yyyy (year), g gg (era). Time pictures: h hh (12-hour), H HH (24-hour),
// m mm (minute), s ss (second), t tt (designator, first character or whole).
// Longer runs of a letter act as its longest picture. Text in single quotes is
// copied without the quotes ('' is one quote); every other character passes through.
#include "support/DateTime.h"
#include "support/FormatSettings.h"

#include <string>
#include <string_view>

namespace velmora {

// Expands the date pictures of `picture`; time pictures pass through.
std::string ExpandDatePictures(std::string_view picture, const DateParts& when,
                               const TFormatSettings& fs = FormatSettings());
// Expands the time pictures of `picture`; date pictures pass through.
std::string ExpandTimePictures(std::string_view picture, const DateParts& when,
                               const TFormatSettings& fs = FormatSettings());

// The picture used when none is given.
inline constexpr std::string_view DefaultDeliveryTimePicture = "MM/dd/yyyy hh:mm:ss tt";

// Date pictures first, then the time pictures of that result, as the delivery
// time text is built.
std::string ExpandDateTimePictures(std::string_view picture, const DateParts& when,
                                   const TFormatSettings& fs = FormatSettings());

} // namespace velmora
