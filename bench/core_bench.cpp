// Benchmarks of the extraction core.
//
//   SaveSameName/N       N attachments of one name saved into one folder the way a
//                        run saves them (target path, then the writer: directories
//                        opened below the destination without following links,
//                        unique name, exclusive create, write): the cost must grow
//                        linearly with N.
//   SaveSameNameStateless/N  by path with the stateless unique-name rule, for scale.
//   CollectLinks*        link harvesting over a 1 MB body; bytes per second.
//   ExpandFileNameFormat expansions per second.
#include "core/AttachmentSaver.h"
#include "core/FileNameFormat.h"
#include "core/LinkHarvest.h"
#include "core/Paths.h"
#include "core/UniqueFileName.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include <unistd.h>

namespace {

using namespace velmora;
namespace fs = std::filesystem;

// Creates a fresh directory below the system temp directory; mkdtemp fills in the XXXXXX suffix in
// place, and on failure an empty string is returned.
std::string MakeTempDir() {
    std::string tmpl = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    return mkdtemp(tmpl.data()) ? tmpl : std::string();
}

// Shared body of both same-name benchmarks: only the n calls of save are timed, while setup, the
// check and removal run with timing paused.
template <class Save>
void SaveSameName(benchmark::State& state, Save save) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string root = MakeTempDir();
        TOLThreadParam job;
        job.DestinationDir = root;
        job.FileNameFormat = "[FolderName]\\[OriginalFileName]";
        TAttachmentSaver saver(job, WindowsMailDirName);
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) {
            // Every call passes the same file name, folder and sender, so the n files differ only
            // by the unique name chosen for each.
            const std::string target = saver.TargetPathFor("scan.pdf", "Inbox", "Inbox", "Scans", 39514.4,
                                                           "John Doe", "john@example.com");
            save(saver, target);
        }
        state.PauseTiming();
        // The last of n saves must exist under its numbered name, e.g. for n = 1000
        // BaseDir/Inbox/scan999.pdf; otherwise the run fails instead of timing saves that broke
        // the naming rule.
        if (!fs::exists(saver.BaseDir + "/Inbox/scan" + std::to_string(n - 1) + ".pdf"))
            state.SkipWithError("the names of the rule were not produced");
        fs::remove_all(root);
        state.ResumeTiming();
    }
    // Items are single saves, so the rate is saves per second over all iterations.
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_SaveSameName(benchmark::State& state) {
    SaveSameName(state, [](TAttachmentSaver& saver, const std::string& target) {
        // The saver hands the callback an output function, through which one short PDF header line
        // is written.
        saver.SaveFile(target, [](const TBytesOut& out) {
            out("%PDF-1.4\n");
            return std::string();
        });
    });
}
BENCHMARK(BM_SaveSameName)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveSameNameStateless(benchmark::State& state) {
    // Each save here creates the directories again and picks its unique name from the paths
    // already on disk, with no state kept between calls.
    SaveSameName(state, [](TAttachmentSaver&, const std::string& target) {
        ForceDirectories(ExtractFilePath(target));
        WriteNewFile(MakeUniqueFileName(target), "%PDF-1.4\n");
    });
}
BENCHMARK(BM_SaveSameNameStateless)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);

// About 1 MB of newsletter-like HTML: nested tables and blocks, text, images and
// anchors (some to files, most to pages), comments and a script.
std::string HtmlBody() {
    // Fixed seed: every run builds the same body, so link counts and timings compare between runs.
    std::mt19937 rng(7);
    std::string html = "<!DOCTYPE html><html><head><title>News</title><style>p{margin:0}</style>"
                       "<script>var a='<a href=\"http://x.example.org/s.js\">';</script></head><body>";
    int i = 0;
    while (html.size() < 1'000'000) {
        html += "<table><tr><td><div class=\"item\"><p>Lorem ipsum dolor sit amet, consectetur "
                "adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. ";
        html += "<img src=\"http://img.example.org/i/" + std::to_string(i) + ".gif\" width=1 height=1>";
        if (rng() % 4 == 0)
            html += "<a href=\"http://files.example.org/doc/report" + std::to_string(i) + ".pdf?id=" +
                    std::to_string(i) + "&amp;s=1\">report</a> ";
        html += "<a href=\"http://www.example.org/article/" + std::to_string(i) + "/\">more</a> "
                "see www.example.org/p" + std::to_string(i) + ".html</p><!-- item " + std::to_string(i) +
                " --></div></td></tr></table>\n";
        ++i;
    }
    return html + "</body></html>";
}

std::string TextBody() {
    std::mt19937 rng(11);
    std::string text;
    int i = 0;
    while (text.size() < 1'000'000) {
        text += "Hello, the quarterly numbers are attached below. Please review them before the "
                "meeting on Thursday; the agenda is at ";
        text += "http://intranet.example.org/agenda/" + std::to_string(i) + ".doc";
        if (rng() % 3 == 0)
            text += " and the slides at www.example.org/slides/deck" + std::to_string(i) + ".ppt?v=2";
        text += ". Regards, John\r\n> quoted: earlier mail text without any address at all here.\r\n";
        ++i;
    }
    return text;
}

void CollectLinksOver(benchmark::State& state, const std::string& body) {
    // The list lives outside the loop, so the links counter reports its size after the last
    // iteration.
    TStringList links;
    for (auto _ : state) {
        CollectLinks(body, {}, links);
        benchmark::DoNotOptimize(links.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
    state.counters["links"] = static_cast<double>(links.size());
}

void BM_CollectLinksHtml1MB(benchmark::State& state) {
    // Function-local static: the body is built on the first call only, never inside the timed
    // loop.
    static const std::string body = HtmlBody();
    CollectLinksOver(state, body);
}
BENCHMARK(BM_CollectLinksHtml1MB)->Unit(benchmark::kMillisecond);

void BM_CollectLinksText1MB(benchmark::State& state) {
    static const std::string body = TextBody();
    CollectLinksOver(state, body);
}
BENCHMARK(BM_CollectLinksText1MB)->Unit(benchmark::kMillisecond);

void BM_ExpandFileNameFormat(benchmark::State& state) {
    // Argument 0 picks a two-field format, argument 1 a long one with many fields in several
    // backslash-separated parts.
    const char* format = state.range(0) == 0
                             ? "[FolderName]\\[OriginalFileName]"
                             : "[FullFolderName]\\[MessageDateOnly]\\[FromName] - [MessageSubject] "
                               "[MessageTimeOnly] [RandomNumber]\\[FileNameWithoutExtOnly].[FileExtensionOnly]";
    for (auto _ : state) {
        // The file name carries ':' and '?' and the subject has spaces around it, so whatever the
        // expansion does with them is measured.
        std::string s = ExpandFileNameFormatFor(format, "Quarterly report: final?.pdf", "Inbox",
                                                "Inbox\\Projects\\2008", "  RE: numbers  ", 39514.378,
                                                "John Doe", "john.doe@example.com");
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExpandFileNameFormat)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
