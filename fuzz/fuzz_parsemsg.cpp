// Feeds arbitrary bytes to the message parser as one message. Parser errors are the
// expected way to give up; anything else (a crash, a sanitizer report, another
// exception) is a fault.
#include "mime/ZepMsg.h"
#include "support/Lines.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    velmora::TZepMsg msg;
    // One input bit also covers the setting that attaches HTML bodies.
    msg.HTMLAsAttachment = size > 0 && (data[size - 1] & 1) != 0;
    msg.ClearRawMail();
    msg.GetRawMail() = velmora::SplitLines(text);
    try {
        msg.ParseMsg();
    } catch (const velmora::EMimeError&) {
    }
    for (std::size_t i = 0; i < msg.AttachedFiles.GetCount(); ++i) {
        (void)msg.AttachedFiles[i].GetBodyBin().Size();
    }
    (void)msg.GetFrom();
    (void)msg.GetReplyTo();
    (void)msg.GetRecipients();
    return 0;
}
