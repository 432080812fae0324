/*
 * Prints the catalog rows of an earlier destination as CSV or JSON Lines and returns the exit
 * status of the report command.
 */
#include "cli/Report.h"

#include "core/Catalog.h"
#include "core/CatalogReport.h"

#include <sstream>

namespace velmora {

int WriteReport(const TReportRequest& request, std::FILE* out, std::FILE* err) {
    try {
        const TCatalog catalog(TCatalog::PathFor(request.Destination), TCatalog::TOpen::Existing);
        std::int64_t run = request.Run;
        if (request.Last)
            run = catalog.LastRun();
        // The range check runs only when a run was asked for. With --last on a catalog whose
        // LastRun is 0, run and request.Run both stay 0 and every run's rows are written. Example:
        // with runs 1 to 3, --run 5 gives the message and status 1.
        if (run != 0 || request.Run != 0) {
            const std::int64_t last = catalog.LastRun();
            if (run < 1 || run > last) {
                std::fprintf(err, "velmora-cli: no run %lld in %s (%s)\n", static_cast<long long>(run),
                             catalog.Path().c_str(),
                             last ? ("runs 1 to " + std::to_string(last)).c_str() : "no run yet");
                return 1;
            }
        }
        // The whole text is built first, so a single check of the write and the flush catches any
        // output failure.
        std::ostringstream text;
        if (request.Format == "json")
            WriteCatalogJsonLines(text, catalog.Rows(run));
        else
            WriteCatalogCsv(text, catalog.Rows(run));
        const std::string bytes = text.str();
        if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fflush(out) != 0) {
            std::fprintf(err, "velmora-cli: the report could not be written\n");
            return 1;
        }
        return 0;
    } catch (const ECatalogError& e) {
        std::fprintf(err, "velmora-cli: %s\n", e.what());
        return 1;
    }
}

} // namespace velmora
