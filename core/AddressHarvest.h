#pragma once
// Gathering the e-mail addresses of a run's messages (the job's GetEmailAddresses):
// those of the From, To, CC and Reply-To fields and of the bodies, found with the
// address pattern: one or more letters, digits, underscores, hyphens or dots, an
// at sign, then at least two dot-separated labels of letters, digits, underscores
// and hyphens. The domain is lower-cased; the local part stays as written.
#include "support/Lines.h"

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace velmora {

class TZepMsg;

// Appends every address the pattern finds in text, in order, domain lower-cased
// (duplicates included).
void CollectAddresses(std::string_view text, TStringList& out);

// The addresses of a run, with the number of messages each came from.
class TAddressHarvest {
public:
    // Adds the addresses of text to the message in hand.
    void AddText(std::string_view text);
    // Adds the addresses of a parsed message: its From, To, CC and Reply-To fields
    // (folded lines included) and its plain-text and HTML bodies.
    void AddMessage(const TZepMsg& message);
    // Closes the message in hand: each of its addresses counts one message.
    void EndMessage();

    // Address -> number of messages it came from, sorted by address.
    const std::map<std::string, int>& Counts() const { return counts_; }

private:
    std::set<std::string> current_;
    std::map<std::string, int> counts_;
};

// "<destination>/Velmora/Emails.txt".
std::string AddressFilePath(const std::string& destination);

// Merges addresses into the address file below destination: what the file holds
// and the new ones, each once, sorted, one per line. The file is replaced whole
// (a temporary file renamed over it), never through a symbolic link below the
// destination. Returns "" on success, else why the file could not be written.
std::string MergeAddressFile(const std::string& destination, const std::map<std::string, int>& addresses);

// Merges the run's addresses into the address file below destination; the log
// line that says where they went, or why they did not.
std::string SaveAddressHarvest(const std::string& destination, const TAddressHarvest& harvest);

// The addresses an address file holds, one per non-empty line; empty when it
// cannot be read.
TStringList ReadAddressFile(const std::string& path);

} // namespace velmora
