#pragma once
// The catalog's rows as text for people and their tools: CSV (RFC 4180: a
// header line, CRLF line ends, a field quoted when it holds a comma, a quote or
// a line break, quotes doubled) and JSON Lines (one object per row).
#include "core/Catalog.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The column names, in the order both formats write them.
const std::vector<std::string_view>& CatalogReportColumns();

void WriteCatalogCsv(std::ostream& out, const std::vector<TCatalogRow>& rows);
// Text that is not UTF-8 has each stray byte written as U+FFFD, since JSON
// strings are Unicode; CSV keeps the bytes as they are.
void WriteCatalogJsonLines(std::ostream& out, const std::vector<TCatalogRow>& rows);

// One CSV field as RFC 4180 writes it.
std::string CsvField(std::string_view text);
// A JSON string literal, quotes included.
std::string JsonString(std::string_view text);

} // namespace velmora
