#pragma once
// velmora-cli report: the catalog rows of a destination on standard output.
#include <cstdint>
#include <cstdio>
#include <string>

namespace velmora {

struct TReportRequest {
    std::string Destination;
    std::string Format = "csv"; // "csv" or "json" (JSON Lines)
    std::int64_t Run = 0;       // one run's rows; 0: every run
    bool Last = false;          // the latest run's rows
};

// Writes the rows to out; returns the exit status (1 with a message on err when
// the catalog cannot be read or the run does not exist).
int WriteReport(const TReportRequest& request, std::FILE* out, std::FILE* err);

} // namespace velmora
