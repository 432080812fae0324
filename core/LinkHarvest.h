#pragma once
// Links to downloadable files in a message body (plain text or HTML): the href of
// every anchor, then every address the URL pattern finds, filtered by the
// extension lists of the option page.
#include "core/OLThreadParam.h"
#include "support/Lines.h"

#include <string>
#include <string_view>

namespace velmora {

// The URL pattern (149 characters), compiled once, case-insensitive by its own
// "(?i)", with "." matching line breaks.
extern const std::string_view UrlPattern;

// Clears candidates and adds the href of every anchor tag of text, in document
// order, with one level of surrounding quotes removed. Bytes of the text that are
// not UTF-8 come back as %XX, never replaced. What was found before a scanner
// failure stays.
void CollectAnchorLinks(std::string_view text, TStringList& candidates);

// Adds every match of UrlPattern in text (each next search starts where the last
// match ended) that is not blank.
void CollectUrlMatches(std::string_view text, TStringList& candidates);

// The extension a link is filtered by: the link cut before its first "?", from the
// last "." after the last "/", "\\" or ":", upper-cased; "" when none.
std::string LinkExtension(std::string_view link);

// Clears result and fills it with the accepted links of text, in the order found,
// each once (letter case ignored). Anchor links come before pattern matches. A
// link is trimmed; blanks inside it become %20, line breaks and tabs go, and
// bytes that are not UTF-8 become %XX, as a browser requests it.
// Dropped: links beginning with "/" or "mailto:", ending with "/" or "/.", ending
// with ".com", ".exe", ".de" or ".net"; links whose extension is empty, ".COM",
// ".DE" or ".NET", not in the include list (when filter.SelectedOnly) or in the
// exclude list; and links without an extension and a last component when the
// whole link, query included, is read as a path.
void CollectLinks(std::string_view text, const TLinkFilterOptions& filter, TStringList& result);

} // namespace velmora
