/*
 * Turns catalog rows into report text in two formats. Fields converts one row into its sixteen
 * texts in the order CatalogReportColumns names them, and both writers walk the two lists side by
 * side by index, so a column added to one list must be added to the other at the same place. The
 * CSV writer passes every field through CsvField; the JSON Lines writer passes text fields through
 * JsonString and writes numbers bare.
 */
#include "core/CatalogReport.h"

#include "support/Utf8Text.h"

#include <cstdio>

namespace velmora {

namespace {

// The row's fields as text, in column order; numbers are marked so JSON writes
// them bare.
struct TField {
    std::string Text;
    bool Number = false;
};

// Entries given a single value keep Number false, so only id, run and size come out bare in JSON.
std::vector<TField> Fields(const TCatalogRow& row) {
    return {
        {std::to_string(row.Id), true},
        {std::to_string(row.Run), true},
        {row.StoreKind},
        {row.StoreLocation},
        {row.Folder},
        {row.MessageKey},
        {row.MessageDate},
        {row.Sender},
        {row.Subject},
        {row.Name},
        {row.Url},
        {std::to_string(row.Size), true},
        {row.Sha256},
        {row.Path},
        {std::string(OutcomeText(row.Outcome))},
        {row.Reason},
    };
}

} // namespace

const std::vector<std::string_view>& CatalogReportColumns() {
    // A function-local static, built once on the first call; the returned reference stays valid
    // for the program's life.
    static const std::vector<std::string_view> columns{
        "id",     "run",     "store_kind", "store_location", "folder", "message_key",
        "message_date", "sender", "subject", "name", "url", "size", "sha256", "path",
        "outcome", "reason"};
    return columns;
}

std::string CsvField(std::string_view text) {
    // Text without a comma, quote, CR or LF goes out unquoted, and an empty text gives an empty
    // field; otherwise a"b,c becomes "a""b,c".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string field = "\"";
    for (char c : text) {
        if (c == '"')
            field += '"';
        field += c;
    }
    return field + '"';
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const unsigned char c = static_cast<unsigned char>(text.front());
        if (c < 0x80) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
            }
            text.remove_prefix(1);
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text);
        // A length of 0 replaces only the lead byte, so the scan resumes at the next byte and a
        // later valid sequence is still copied whole.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            out += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    return out + '"';
}

void WriteCatalogCsv(std::ostream& out, const std::vector<TCatalogRow>& rows) {
    const auto& columns = CatalogReportColumns();
    for (std::size_t i = 0; i < columns.size(); ++i)
        out << (i ? "," : "") << columns[i];
    out << "\r\n";
    for (const TCatalogRow& row : rows) {
        const std::vector<TField> fields = Fields(row);
        for (std::size_t i = 0; i < fields.size(); ++i)
            out << (i ? "," : "") << CsvField(fields[i].Text);
        out << "\r\n";
    }
}

void WriteCatalogJsonLines(std::ostream& out, const std::vector<TCatalogRow>& rows) {
    const auto& columns = CatalogReportColumns();
    for (const TCatalogRow& row : rows) {
        const std::vector<TField> fields = Fields(row);
        out << '{';
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Column names are written without JsonString; none holds a character that needs
            // escaping.
            out << (i ? "," : "") << '"' << columns[i] << "\":";
            out << (fields[i].Number ? fields[i].Text : JsonString(fields[i].Text));
        }
        // Each object ends with a bare LF, unlike the CSV's CRLF.
        out << "}\n";
    }
}

} // namespace velmora
