#include "mime/TnefReader.h"

#include "support/StringUtils.h"

extern "C" {
#include <ytnef.h>
}


namespace velmora {
namespace {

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
    // A name is a file name, never a path.
    const std::size_t cut = name.find_last_of("\\/:");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    return Trim(name);
}

} // namespace

bool IsTnefName(std::string_view name)
{
    const std::string upper = UpperCase(Trim(name));
    return upper == "WINMAIL.DAT" || (upper.size() > 5 && upper.ends_with(".TNEF"));
}

TTnefContents ReadTnef(std::string_view stream)
{
    TTnefContents contents;
    // The library reads through a non-const pointer and never past size.
    std::vector<BYTE> copy(stream.begin(), stream.end());
    TNEFStruct tnef;
    TNEFInitialize(&tnef);
    tnef.Debug = 0;
    const int result = copy.empty() ? -1 : TNEFParseMemory(copy.data(), static_cast<long>(copy.size()), &tnef);
    contents.Damaged = result < 0;
    for (Attachment* a = tnef.starting_attach.next; a; a = a->next) {
        TTnefFile file;
        const variableLength* data = a->FileData.data && a->FileData.size > 0 ? &a->FileData : nullptr;
        if (!data) data = Property(a->MAPI, PT_BINARY, PR_ATTACH_DATA_OBJ);
        // An OLE object: its storage behind the 16-byte interface id, kept whole.
        if (!data) data = Property(a->MAPI, PT_OBJECT, PR_ATTACH_DATA_OBJ);
        if (!data) continue; // an attached message or OLE object: not a file of its own
        file.Name = AttachmentName(*a);
        // Without a name the filters would refuse it.
        if (file.Name.empty()) file.Name = "Untitled Attachment.dat";
        file.Data.assign(reinterpret_cast<const char*>(data->data), static_cast<std::size_t>(data->size));
        contents.Files.push_back(std::move(file));
    }
    TNEFFree(&tnef);
    return contents;
}

} // namespace velmora
