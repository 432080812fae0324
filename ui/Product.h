#pragma once
// Fixed facts about the product that several windows show.
#include <QString>

namespace velmora {

inline const QString ProductTitle = QStringLiteral("Velmora Attachment Extractor 3.0");
// The version marker of the registry; a change resets the completion sound.
inline const QString ProductVersion = QStringLiteral("3.0");
// Where "Report a problem" and "Send a Suggestion" lead.
inline const QString SupportAddress = QStringLiteral("https://velmora.example.org/support");

// The folder holding what the program only reads (help, sound): beside the
// executable when the build's tree has it there, else <prefix>/share/velmora.
QString ResourceDir();

} // namespace velmora
