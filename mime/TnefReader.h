#pragma once
// The files inside a winmail.dat (Outlook's TNEF wrapping), read with libytnef.
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct TTnefFile {
    std::string Name; // the long name where the stream has one, a bare file name
    std::string Data;
};

struct TTnefContents {
    std::vector<TTnefFile> Files; // in stream order
    bool Damaged = false;         // the stream ended in an error; Files holds what came before
    // The compressed RTF body (PR_RTF_COMPRESSED) as the stream holds it; empty when none.
    std::string CompressedRtf;
    // What the library said of the stream, one entry a line (it never reaches
    // standard output).
    std::vector<std::string> Complaints;
};

// True for the names Outlook gives the wrapping: "winmail.dat", any ".tnef" file.
bool IsTnefName(std::string_view name);

TTnefContents ReadTnef(std::string_view stream);

} // namespace velmora
