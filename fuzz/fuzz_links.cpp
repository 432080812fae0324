// Link harvesting and the naming of what it finds, on hostile bodies: no crash, no
// hang, and no name that could leave its directory.
#include "core/FileNameFormat.h"
#include "core/HtmlTags.h"
#include "core/LinkDownload.h"
#include "core/LinkHarvest.h"
#include "core/Paths.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace velmora;

static void Check(bool ok) {
    if (!ok)
        std::abort();
}

// True when no component of a "/"-separated relative path climbs out of it.
static bool StaysBelow(const std::string& rel) {
    if (!rel.empty() && rel.front() == '/')
        return false;
    std::size_t pos = 0;
    while (pos <= rel.size()) {
        std::size_t end = rel.find('/', pos);
        if (end == std::string::npos)
            end = rel.size();
        const std::string part = rel.substr(pos, end - pos);
        if (part == ".." || part == ".")
            return false;
        pos = end + 1;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TLinkFilterOptions filter;
    filter.SelectedOnly = size > 0 && data[0] & 1;
    filter.IncludeEntries = {"jpg", "PDF", "zip"};
    filter.ExcludeEntries = {"exe"};
    TStringList links;
    CollectLinks(text, filter, links);
    for (const std::string& link : links) {
        const std::string name = LinkedFileName(link);
        Check(name.find('/') == std::string::npos && name != ".." && name != ".");
    }
    ScanHtmlTags(text, [](const THtmlTag& tag) { Check(!tag.Source.empty() && tag.Source.front() == '<'); });

    // The input as every value of a format.
    const std::string expanded =
        ExpandFileNameFormatFor("[FullFolderName]\\[FolderName]\\[MessageSubject]\\[OriginalFileName]", text,
                                text, text, text, 0, text, text);
    Check(StaysBelow(RelativeFormatPath(expanded)));
    Check(StaysBelow(RelativeFormatPath(text)));
    return 0;
}
