#pragma once
// Texts of a run's log header that both sources write.
#include "support/DateTime.h"

#include <string>

namespace velmora {

// The date text of the header's date-window line: the first three groups of
// digits of the value's standard date-time text, joined by the date separator,
// one-digit groups with a leading "0"; today's date in the short date format when
// that is no valid date.
std::string LogHeaderDateText(TDateTime value);

} // namespace velmora
