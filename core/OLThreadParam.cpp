/*
 * Builds the run form of an extension entry as a check list shows it.
 */
#include "core/OLThreadParam.h"

#include "support/StringUtils.h"

namespace velmora {

std::string MakeExtensionEntry(std::string_view entry) {
    std::string result(1, '.');
    result += UpperCase(Trim(entry));
    return result;
}

} // namespace velmora
