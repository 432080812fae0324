// The files inside a winmail.dat, saved like attached files, and the files its
// RTF body links to.
#include "core/AttachmentSaver.h"

#include "mime/TnefReader.h"
#include "platform/mapi/Deencapsulate.h"
#include "platform/mapi/Rtf.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace velmora {

namespace {

// The HTML or text of a compressed RTF body; empty when it cannot be decompressed.
std::string RtfBodyText(const std::string& compressed) {
    std::string rtf;
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(compressed.data()), compressed.size());
    const mapi::RtfResult result = mapi::DecompressRtf(bytes, rtf);
    if (result == mapi::RtfResult::BadHeader || result == mapi::RtfResult::UnknownType)
        return {};
    return DeencapsulateRtf(rtf);
}

// A line of the library without its "ERROR:" label and trailing colon.
std::string ComplaintText(std::string_view line) {
    for (std::string_view label : {"ERROR:", "ERROR"})
        if (line.starts_with(label)) {
            line.remove_prefix(label.size());
            break;
        }
    while (!line.empty() && (line.back() == ':' || line.back() == ' '))
        line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
    return std::string(line);
}

} // namespace

int TAttachmentSaver::SaveTnefFiles(std::string_view stream, const std::string& wrapperName,
                                    const std::string& folderName, bool withoutExtensionPasses,
                                    const std::function<std::string(const std::string&)>& targetFor) {
    TTnefContents tnef;
    try {
        tnef = ReadTnef(stream);
    } catch (...) {
        tnef.Damaged = true;
    }
    int saved = 0;
    for (const TTnefFile& inner : tnef.Files) {
        // The files of a message attached inside the stream, like those of any
        // attached message, only when the job opens attached messages.
        if ((inner.Depth > 0 && !ExtractNestedMessages) || !Admit(inner.Name, withoutExtensionPasses))
            continue;
        const std::string target = targetFor(inner.Name);
        Pause();
        if (SaveFile(target, [&inner](const TBytesOut& out) {
                out(inner.Data);
                return std::string();
            }, inner.Name))
            ++saved;
    }
    if (tnef.Damaged) {
        std::string line = "Damaged winmail.dat - " + wrapperName + ": saved " + std::to_string(saved) + " of " +
                           std::to_string(tnef.Files.size()) + " file(s) read before the damage";
        // The library's first complaint says what was wrong with the stream.
        if (!tnef.Complaints.empty())
            line += " (" + ComplaintText(tnef.Complaints.front()) + ")";
        Log(line);
    }
    if (DownloadEmbeddedImages && !tnef.CompressedRtf.empty()) {
        try {
            const std::string body = RtfBodyText(tnef.CompressedRtf);
            if (CountLinks(body) > 0)
                saved += DownloadLinks(ImageDirectory(folderName), body);
        } catch (...) {
            // A body that cannot be read leaves the files saved above as they are.
        }
    }
    return saved;
}

} // namespace velmora
