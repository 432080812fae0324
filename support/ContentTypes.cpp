#include "ContentTypes.h"

#include "StringUtils.h"

#include <fstream>
#include <vector>
#include <string>
#include <unordered_map>

namespace velmora {
namespace {

using TypeTable = std::unordered_map<std::string, std::string>; // upper-case ext without dot

TypeTable BuiltInTable()
{
    return {
        {"TXT", "text/plain"},        {"HTM", "text/html"},           {"HTML", "text/html"},
        {"CSS", "text/css"},          {"CSV", "text/csv"},            {"XML", "text/xml"},
        {"RTF", "application/rtf"},   {"PDF", "application/pdf"},     {"ZIP", "application/zip"},
        {"GZ", "application/gzip"},   {"DOC", "application/msword"},  {"XLS", "application/vnd.ms-excel"},
        {"PPT", "application/vnd.ms-powerpoint"},
        {"DOCX", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"XLSX", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"PPTX", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"JPG", "image/jpeg"},        {"JPEG", "image/jpeg"},         {"GIF", "image/gif"},
        {"PNG", "image/png"},         {"BMP", "image/bmp"},           {"TIF", "image/tiff"},
        {"TIFF", "image/tiff"},       {"WAV", "audio/wav"},           {"MP3", "audio/mpeg"},
        {"MPG", "video/mpeg"},        {"MPEG", "video/mpeg"},         {"AVI", "video/x-msvideo"},
        {"EML", "message/rfc822"},    {"ICS", "text/calendar"},       {"VCF", "text/vcard"},
    };
}

// The lines of /etc/mime.types as a type and the extensions listed for it, in
// the file's order; empty when there is no such file.
std::vector<std::pair<std::string, std::vector<std::string>>> ReadMimeTypes()
{
    std::vector<std::pair<std::string, std::vector<std::string>>> entries;
    std::ifstream in("/etc/mime.types");
    std::string line;
    while (in && std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::size_t pos = 0;
        auto nextWord = [&]() -> std::string {
            while (pos < line.size() && IsTrimmable(line[pos])) ++pos;
            const std::size_t start = pos;
            while (pos < line.size() && !IsTrimmable(line[pos])) ++pos;
            return line.substr(start, pos - start);
        };
        std::pair<std::string, std::vector<std::string>> entry{nextWord(), {}};
        for (std::string ext = nextWord(); !ext.empty(); ext = nextWord()) entry.second.push_back(ext);
        entries.push_back(std::move(entry));
    }
    return entries;
}

TypeTable LoadTable()
{
    TypeTable table;
    for (const auto& [type, extensions] : ReadMimeTypes())
        for (const std::string& ext : extensions)
            table.emplace(UpperCase(ext), type); // the first type named for an extension wins
    return table.empty() ? BuiltInTable() : table;
}

// Lower-case type -> upper-case extension without dot: the first extension the
// system lists for the type, the built-in table for types it does not know.
TypeTable LoadExtensionTable()
{
    TypeTable byType;
    for (const auto& [type, extensions] : ReadMimeTypes())
        if (!type.empty() && !extensions.empty()) byType.emplace(LowerCase(type), UpperCase(extensions.front()));
    for (const auto& [ext, type] : BuiltInTable()) byType.emplace(type, ext);
    // The system lists rarer spellings first for a few common types; people know
    // these files by the short name.
    static const std::pair<const char*, const char*> usual[] = {
        {"image/jpeg", "JPG"}, {"audio/mpeg", "MP3"}, {"video/mpeg", "MPG"},
        {"text/plain", "TXT"}, {"text/html", "HTML"}, {"message/rfc822", "EML"},
    };
    for (const auto& [type, ext] : usual) byType[type] = ext;
    // Says nothing about the content: such a part keeps the name it has.
    byType.erase(std::string(DefaultContentType));
    return byType;
}

} // namespace

std::string ExtensionOfContentType(std::string_view contentType)
{
    static const TypeTable table = LoadExtensionTable();
    std::string type = LowerCase(Trim(std::string(contentType.substr(0, contentType.find(';')))));
    const auto it = table.find(type);
    if (it == table.end() || it->second.empty()) return std::string();
    return "." + LowerCase(it->second);
}

std::string ContentTypeOfExtension(std::string_view extension)
{
    static const TypeTable table = LoadTable();
    if (extension.size() < 2 || extension[0] != '.') return std::string(DefaultContentType);
    const auto it = table.find(UpperCase(extension.substr(1)));
    if (it == table.end() || it->second.empty()) return std::string(DefaultContentType);
    return it->second;
}

} // namespace velmora
