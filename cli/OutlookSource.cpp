#include "cli/Sources.h"

#include "core/ExtractionThread.h"

namespace velmora {

std::unique_ptr<TCliSource> MakeOutlookSource(const TCliOptions&)
{
    return nullptr;
}

} // namespace velmora
