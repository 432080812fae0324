// Feeds arbitrary bytes to the message parser as one message, and its attached
// messages and winmail.dat streams to their readers. Parser errors are the
// expected way to give up; anything else (a crash, a sanitizer report, another
// exception) is a fault.
#include "mime/TnefReader.h"
#include "mime/ZepMsg.h"
#include "support/Lines.h"
#include "support/StringUtils.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Parses text as one message and, as a run does, every attached message inside it.
void Parse(std::string_view text, bool htmlAsAttachment, int depth)
{
    velmora::TZepMsg msg;
    // One input bit also covers the setting that attaches HTML bodies.
    msg.HTMLAsAttachment = htmlAsAttachment;
    // The lines are views into the fuzzer's own buffer, so a read past its end is seen.
    try {
        msg.ParseText(text);
    } catch (const velmora::EMimeError&) {
    }
    for (std::size_t i = 0; i < msg.AttachedFiles.GetCount(); ++i) {
        velmora::TAttachedFile& file = msg.AttachedFiles[i];
        try {
            const std::string& body = file.GetBodyBin().Bytes();
            const std::string& name = file.FileName;
            if (depth < 8 && name.size() >= 4 && velmora::UpperCase(name.substr(name.size() - 4)) == ".EML")
                Parse(body, htmlAsAttachment, depth + 1);
            else if (velmora::IsTnefName(name))
                (void)velmora::ReadTnef(body).Files.size();
        } catch (const velmora::EMimeError&) {
        }
    }
    (void)msg.GetFrom();
    (void)msg.GetReplyTo();
    (void)msg.GetRecipients();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One input bit also covers the setting that attaches HTML bodies.
    Parse(std::string_view(reinterpret_cast<const char*>(data), size), size > 0 && (data[size - 1] & 1) != 0, 0);
    return 0;
}
