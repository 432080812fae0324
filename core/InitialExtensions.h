#pragma once
// The extension lists a first start offers, every entry ticked; both front ends
// start from them.
#include "support/Lines.h"

namespace velmora {

// 42 entries; "TIFF" appears twice, as the wizard shows it.
const TStringList& InitialIncludeExtensions();
// 20 entries; "EML" is in both lists.
const TStringList& InitialExcludeExtensions();

} // namespace velmora
