#pragma once
// The content type registered for a file-name extension: the system's table in
// /etc/mime.types when present, else a small built-in table.
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::string_view DefaultContentType = "application/octet-stream";

// extension: with its dot (".pdf"), any case. Unknown or empty: DefaultContentType.
std::string ContentTypeOfExtension(std::string_view extension);

// The usual extension, with its dot, of a content type ("image/jpeg" -> ".jpg"), any
// case, parameters after ";" ignored. Empty when the type maps to none.
std::string ExtensionOfContentType(std::string_view contentType);

} // namespace velmora
