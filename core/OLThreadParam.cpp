#include "core/OLThreadParam.h"

#include "support/StringUtils.h"

namespace velmora {

std::string MakeExtensionEntry(std::string_view entry) {
    return "." + UpperCase(Trim(entry));
}

} // namespace velmora
