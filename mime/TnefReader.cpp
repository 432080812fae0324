#include "mime/TnefReader.h"

#include "support/StringUtils.h"

#include <algorithm>

#include <cstdarg>
#include <cstdio>

extern "C" {
#include <ytnef.h>
}

namespace velmora {
namespace {

// What the library prints while this thread parses a stream (mime/CMakeLists.txt
// renames its calls of printf, puts and putchar to the functions below); null
// outside ReadTnef, where the text is dropped.
thread_local std::string* libraryOutput = nullptr;

void KeepLibraryOutput(std::string_view text)
{
    if (libraryOutput && libraryOutput->size() < 64 * 1024) libraryOutput->append(text);
}

} // namespace
} // namespace velmora

extern "C" {

int velmora_ytnef_vprintf(const char* format, std::va_list args)
{
    char line[512];
    const int n = std::vsnprintf(line, sizeof line, format, args);
    if (n > 0) velmora::KeepLibraryOutput(std::string_view(line, std::min<std::size_t>(n, sizeof line - 1)));
    return n;
}

int velmora_ytnef_printf_chk(int, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const int n = velmora_ytnef_vprintf(format, args);
    va_end(args);
    return n;
}

int velmora_ytnef_printf(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const int n = velmora_ytnef_vprintf(format, args);
    va_end(args);
    return n;
}

int velmora_ytnef_puts(const char* text)
{
    velmora::KeepLibraryOutput(text ? text : "");
    velmora::KeepLibraryOutput("\n");
    return 1;
}

int velmora_ytnef_putchar(int c)
{
    const char one = static_cast<char>(c);
    velmora::KeepLibraryOutput(std::string_view(&one, 1));
    return static_cast<unsigned char>(c);
}

} // extern "C"

namespace velmora {
namespace {

// The library's output as lines, blank ones left out.
std::vector<std::string> OutputLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = Trim(std::string_view(output).substr(start, end - start));
        if (!line.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// An 8-bit text up to its first NUL.
std::string CText(const variableLength& v)
{
    if (!v.data || v.size <= 0) return std::string();
    const char* p = reinterpret_cast<const char*>(v.data);
    std::size_t n = 0;
    while (n < static_cast<std::size_t>(v.size) && p[n] != '\0') ++n;
    return std::string(p, n);
}

const variableLength* Property(MAPIProps& props, ULONG type, ULONG id)
{
    const variableLength* v = MAPIFindProperty(&props, PROP_TAG(type, id));
    return v == MAPI_UNDEFINED || !v->data || v->size <= 0 ? nullptr : v;
}

std::string AttachmentName(Attachment& a)
{
    std::string name;
    // The library hands Unicode strings over as UTF-8 already.
    if (const variableLength* v = Property(a.MAPI, PT_UNICODE, PR_ATTACH_LONG_FILENAME))
        name = CText(*v);
    else if (const variableLength* s = Property(a.MAPI, PT_STRING8, PR_ATTACH_LONG_FILENAME))
        name = CText(*s);
    if (Trim(name).empty()) name = CText(a.Title);
    return name;
}

// A name is a file name, never a path; without one the filters would refuse it.
std::string FileName(std::string name)
{
    const std::size_t cut = name.find_last_of("\\/:");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    name = Trim(name);
    return name.empty() ? "Untitled Attachment.dat" : name;
}

} // namespace

bool IsTnefName(std::string_view name)
{
    const std::string upper = UpperCase(Trim(name));
    return upper == "WINMAIL.DAT" || (upper.size() > 5 && upper.ends_with(".TNEF"));
}

TTnefContents ReadTnefLibytnef(std::string_view stream)
{
    TTnefContents contents;
    // The library reads through a non-const pointer and never past size.
    std::vector<BYTE> copy(stream.begin(), stream.end());
    TNEFStruct tnef;
    TNEFInitialize(&tnef);
    tnef.Debug = 0;
    std::string output;
    libraryOutput = &output;
    const int result = copy.empty() ? -1 : TNEFParseMemory(copy.data(), static_cast<long>(copy.size()), &tnef);
    libraryOutput = nullptr;
    contents.Complaints = OutputLines(output);
    contents.Damaged = result < 0;
    if (const variableLength* rtf = Property(tnef.MapiProperties, PT_BINARY, PR_RTF_COMPRESSED))
        contents.CompressedRtf.assign(reinterpret_cast<const char*>(rtf->data), static_cast<std::size_t>(rtf->size));
    for (Attachment* a = tnef.starting_attach.next; a; a = a->next) {
        TTnefFile file;
        const variableLength* data = a->FileData.data && a->FileData.size > 0 ? &a->FileData : nullptr;
        if (!data) data = Property(a->MAPI, PT_BINARY, PR_ATTACH_DATA_OBJ);
        // An OLE object: its storage behind the 16-byte interface id, kept whole.
        if (!data) data = Property(a->MAPI, PT_OBJECT, PR_ATTACH_DATA_OBJ);
        if (!data) continue; // an attached message or OLE object: not a file of its own
        file.Name = AttachmentName(*a);
        file.Data.assign(reinterpret_cast<const char*>(data->data), static_cast<std::size_t>(data->size));
        contents.Files.push_back(std::move(file));
    }
    TNEFFree(&tnef);
    return contents;
}

TTnefContents ReadTnef(std::string_view stream)
{
    TTnefContents library = ReadTnefLibytnef(stream);
    TTnefContents own = ReadTnefTolerant(stream);
    // The library stays the first word on a stream both read alike; ours wins
    // where it found more, or as much from a stream the library gave up on.
    const bool takeOwn = own.Files.size() > library.Files.size() ||
                         (own.Files.size() == library.Files.size() && library.Damaged && !own.Damaged);
    TTnefContents contents = takeOwn ? std::move(own) : std::move(library);
    const TTnefContents& other = takeOwn ? library : own;
    if (contents.CompressedRtf.empty()) contents.CompressedRtf = other.CompressedRtf;
    for (TTnefFile& file : contents.Files) file.Name = FileName(std::move(file.Name));
    return contents;
}

} // namespace velmora
