// Store namespace throughput on a large mbox: indexing (the counting pass) and
// enumerating plus reading every message in 4095-byte pieces (the extraction pass),
// with the process's peak resident memory as a counter.
//
//   storens_bench                          writes a 256 MB mbox below the working directory
//   VELMORA_BENCH_MBOX_MB=1100 storens_bench   a bigger one
//   VELMORA_BENCH_MBOX=/path/to/mbox storens_bench   an existing file
//
// BM_ReadAheadParseAll/K reads and parses every message as a run's extraction
// pass does, K messages ahead on a second thread (K = 0: each when taken); run it
// alone (--benchmark_filter) for its own peak_rss_MB, and compare that with
// largest_message_MB.
#include "platform/storens/MboxIndex.h"
#include "sources/oe/MessageReadAhead.h"
#include "platform/storens/StoreNamespace.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace velmora::storens;
namespace fs = std::filesystem;

namespace {

double PeakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
}

// Messages of 1 KB to 2 MB with base64-like bodies, quoted ">From " lines and the
// occasional body line that starts with "From ".
void WriteMbox(const fs::path& path, std::uint64_t bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 random(1);
    const std::string line76(76, 'Q');
    std::uint64_t written = 0;
    std::string message;
    for (int n = 0; written < bytes; ++n) {
        message.clear();
        message += "From sender" + std::to_string(n) + "@example.com Tue Mar  4 03:33:20 2003\n";
        message += "From: Sender <sender@example.com>\nSubject: message " + std::to_string(n) +
                   "\nDate: Tue, 4 Mar 2003 03:33:20 +0000\nMIME-Version: 1.0\n"
                   "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
                   "Content-Type: text/plain\n\nFrom here on, the text.\n>From a quoted line\n\n"
                   "--b\nContent-Type: application/octet-stream; name=\"f.bin\"\n"
                   "Content-Transfer-Encoding: base64\n\n";
        std::uint64_t size = 1000 + random() % (random() % 8 == 0 ? 2000000 : 60000);
        for (std::uint64_t s = 0; s < size; s += 77)
            message += line76 + "\n";
        message += "--b--\n\n";
        out.write(message.data(), static_cast<std::streamsize>(message.size()));
        written += message.size();
    }
}

const fs::path& MboxPath()
{
    static const fs::path path = [] {
        if (const char* given = std::getenv("VELMORA_BENCH_MBOX"))
            return fs::path(given);
        std::uint64_t mb = 256;
        if (const char* size = std::getenv("VELMORA_BENCH_MBOX_MB"))
            mb = std::strtoull(size, nullptr, 10);
        fs::path p = fs::current_path() / "storens-bench" / ("mbox-" + std::to_string(mb) + "mb") /
                     "Inbox";
        if (!fs::exists(p) || fs::file_size(p) < mb * 1000000) {
            std::fprintf(stderr, "writing %s ...\n", p.c_str());
            WriteMbox(p, mb * 1000000);
        }
        return p;
    }();
    return path;
}

void BM_IndexMbox(benchmark::State& state)
{
    const fs::path& path = MboxPath();
    std::size_t messages = 0;
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY);
        MboxIndex index;
        if (fd < 0 || FAILED(BuildMboxIndex(fd, index)))
            state.SkipWithError("cannot index");
        ::close(fd);
        messages = index.messages.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["peak_rss_MB"] = PeakRssMb();
}

// What a run does: open the store, walk its folders with their counts, then read
// every message of every folder in 4095-byte pieces, one message in memory at a time.
void BM_EnumerateAndReadAll(benchmark::State& state)
{
    const fs::path& path = MboxPath();
    std::uint64_t total = 0;
    for (auto _ : state) {
        std::unique_ptr<IStoreNamespace> ns;
        CreateStoreNamespace(ns);
        if (FAILED(ns->Initialize(StoreSettings{path.parent_path().string()}))) {
            state.SkipWithError("cannot open the store");
            break;
        }
        FOLDERPROPS props;
        props.cbSize = FOLDERPROPS_SIZE;
        HENUMSTORE folders = 0;
        std::vector<STOREFOLDERID> ids;
        for (HRESULT hr = ns->GetFirstSubFolder(FOLDERID_ROOT, props, folders); hr == S_OK;
             hr = ns->GetNextSubFolder(folders, props))
            ids.push_back(props.dwFolderId);
        if (folders)
            ns->GetSubFolderClose(folders);
        std::string text;
        char piece[4095];
        for (STOREFOLDERID id : ids) {
            std::unique_ptr<IStoreFolder> folder;
            if (FAILED(ns->OpenFolder(id, 0, folder)))
                continue;
            MESSAGEPROPS mp;
            mp.cbSize = MESSAGEPROPS_SIZE;
            HENUMSTORE handle = 0;
            for (HRESULT hr = folder->GetFirstMessage(0, 0, MESSAGEID_FIRST, mp, handle); hr == S_OK;
                 hr = folder->GetNextMessage(handle, 0, mp)) {
                std::unique_ptr<IStream> stream;
                if (SUCCEEDED(folder->OpenMessage(mp.dwMessageId, stream))) {
                    text.clear();
                    DWORD got = 0;
                    while (SUCCEEDED(stream->Read(piece, sizeof piece, &got)) && got > 0)
                        text.append(piece, got);
                    total += text.size();
                    benchmark::DoNotOptimize(text.data());
                }
                folder->FreeMessageProps(mp);
            }
            if (handle)
                folder->GetMessageClose(handle);
        }
    }
    // Both passes read the file: the count when the folder is listed, the texts after.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
    state.counters["message_bytes"] = static_cast<double>(total / std::max<std::int64_t>(1, state.iterations()));
    state.counters["peak_rss_MB"] = PeakRssMb();
}

// The folders of the store at the mbox's directory, opened and listed.
std::vector<STOREFOLDERID> FolderIds(IStoreNamespace& ns)
{
    FOLDERPROPS props;
    props.cbSize = FOLDERPROPS_SIZE;
    HENUMSTORE folders = 0;
    std::vector<STOREFOLDERID> ids;
    for (HRESULT hr = ns.GetFirstSubFolder(FOLDERID_ROOT, props, folders); hr == S_OK;
         hr = ns.GetNextSubFolder(folders, props))
        ids.push_back(props.dwFolderId);
    if (folders)
        ns.GetSubFolderClose(folders);
    return ids;
}

void BM_ReadAheadParseAll(benchmark::State& state)
{
    const fs::path& path = MboxPath();
    const velmora::TMessageReadAhead::TLimits limits{static_cast<int>(state.range(0))};
    std::uint64_t largest = 0;
    std::size_t parsed = 0;
    for (auto _ : state) {
        std::unique_ptr<IStoreNamespace> ns;
        CreateStoreNamespace(ns);
        if (FAILED(ns->Initialize(StoreSettings{path.parent_path().string()}))) {
            state.SkipWithError("cannot open the store");
            break;
        }
        parsed = 0;
        for (STOREFOLDERID id : FolderIds(*ns)) {
            std::unique_ptr<IStoreFolder> folder;
            if (FAILED(ns->OpenFolder(id, 0, folder)))
                continue;
            velmora::TMessageReadAhead messages(*folder, limits, nullptr);
            while (messages.Next()) {
                velmora::TFolderMessage message = messages.Take();
                largest = std::max(largest, message.Size);
                if (message.Parsed.Message)
                    ++parsed;
                benchmark::DoNotOptimize(message.Parsed.Message.get());
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
    state.counters["messages"] = static_cast<double>(parsed);
    state.counters["largest_message_MB"] = static_cast<double>(largest) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = PeakRssMb();
}

} // namespace

BENCHMARK(BM_ReadAheadParseAll)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_IndexMbox)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_EnumerateAndReadAll)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_MAIN();
