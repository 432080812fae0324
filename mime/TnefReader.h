#pragma once
// The files inside a winmail.dat (Outlook's TNEF wrapping): read with libytnef,
// and with a reader of our own for the streams the library gives up on.
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct TTnefFile {
    std::string Name; // the long name where the stream has one, a bare file name
    std::string Data;
    // 0 for the stream's own files; 1 for those of a message attached inside it,
    // and so on.
    int Depth = 0;
};

struct TTnefContents {
    std::vector<TTnefFile> Files; // in stream order
    bool Damaged = false;         // the stream ended in an error; Files holds what came before
    // The compressed RTF body (PR_RTF_COMPRESSED) as the stream holds it; empty when none.
    std::string CompressedRtf;
    // What the reader said of the stream, one entry a line (libytnef's never
    // reach standard output).
    std::vector<std::string> Complaints;
};

// True for the names Outlook gives the wrapping: "winmail.dat", any ".tnef" file.
bool IsTnefName(std::string_view name);

// The files of the stream under names fit to save them by: no folders, and
// "Untitled Attachment.dat" for a file the stream gives no name. Both readers
// below read it; libytnef's result is taken unless ours found more files, or as
// many while libytnef gave up on the stream and ours did not.
TTnefContents ReadTnef(std::string_view stream);

// libytnef's reading: names as the stream has them (the long name, else the
// title), empty where it has none.
TTnefContents ReadTnefLibytnef(std::string_view stream);

// Our own reading, which keeps going where libytnef stops: empty attributes,
// data before the name, wrong checksums and stray bytes at the end are noted
// as damage and the reading goes on; a stream cut short keeps the files before
// the cut. Names as the stream has them (the long name, the title, the 8.3 name
// or the display name, the first there is). An attached message is a file of
// its own (its object data whole, as libytnef and the tnef program keep it),
// followed by the files inside it.
TTnefContents ReadTnefTolerant(std::string_view stream);

} // namespace velmora
