#pragma once
// The extension lists a first start of the wizard offers, every entry ticked; the
// command line uses them when no list is given.
#include "support/Lines.h"

namespace velmora {

// 42 entries; "TIFF" appears twice, as the wizard shows it.
const TStringList& InitialIncludeExtensions();
// 20 entries; "EML" is in both lists.
const TStringList& InitialExcludeExtensions();

} // namespace velmora
