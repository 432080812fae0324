// Throughput of the message parser and its decoders on generated messages.
//
//   mime_bench [benchmark options]     the Google Benchmark cases
//   mime_bench --peak-rss=MB           parses one generated message of about MB
//                                      megabytes in this fresh process and prints
//                                      the peak resident size and the parse time
#include "mime/ZepMIME.h"
#include "mime/ZepMsg.h"
#include "support/Lines.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <random>
#include <string>
#include <sys/resource.h>

using namespace velmora;

namespace {

// Random bytes, generated and encoded a piece at a time so that a large message
// costs its own size and not two more copies of it while it is built.
class TRandomBytes {
public:
    explicit TRandomBytes(unsigned seed) : random_(seed) {}
    // The next count bytes; count is a multiple of 8 except for the last piece.
    void Next(char* out, std::size_t count)
    {
        for (std::size_t i = 0; i < count; i += 8) {
            const std::uint64_t v = random_();
            std::memcpy(out + i, &v, std::min<std::size_t>(8, count - i));
        }
    }

private:
    std::mt19937_64 random_;
};

std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    TRandomBytes(seed).Next(bytes.data(), size);
    return bytes;
}

// Appends bytes as base64 lines of 76 symbols; a piece that is not the last must
// have a multiple of 57 bytes (one line).
void AppendBase64Lines(std::string& out, std::string_view bytes, bool last)
{
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned b0 = static_cast<unsigned char>(bytes[i]);
        const unsigned b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const unsigned b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
        const unsigned v = (b0 << 16) | (b1 << 8) | b2;
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? abc[v & 63] : '=';
        column += 4;
        if (column == 76) {
            out += "\r\n";
            column = 0;
        }
    }
    if (column && last) out += "\r\n";
}

std::string Base64Lines(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() / 3 * 4 * 78 / 76 + 8);
    AppendBase64Lines(out, bytes, true);
    return out;
}

// Appends size random bytes as base64 lines.
void AppendRandomBase64(std::string& out, std::size_t size, unsigned seed)
{
    constexpr std::size_t Piece = 57 * 1024; // whole lines and whole 8-byte draws
    TRandomBytes random(seed);
    std::string piece(Piece, '\0');
    for (std::size_t at = 0; at < size; at += Piece) {
        const std::size_t n = std::min(Piece, size - at);
        random.Next(piece.data(), n);
        AppendBase64Lines(out, std::string_view(piece.data(), n), at + n == size);
    }
}

// A multipart/mixed message with a short text body and `count` base64 attachments
// of `size` bytes each.
std::string Message(int count, std::size_t size)
{
    std::string m = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Files\r\n"
                    "Date: Tue, 10 Nov 2009 13:45:07 +0100\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"=_b\"\r\n\r\n--=_b\r\n"
                    "Content-Type: text/plain; charset=us-ascii\r\n\r\nHello,\r\nthe files.\r\n";
    m.reserve(m.size() + static_cast<std::size_t>(count) * (size / 57 * 78 + 400) + 16);
    for (int i = 0; i < count; ++i) {
        m += "--=_b\r\nContent-Type: application/octet-stream; name=\"f" + std::to_string(i) +
             ".bin\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"f" +
             std::to_string(i) + ".bin\"\r\n\r\n";
        AppendRandomBase64(m, size, static_cast<unsigned>(i + 1));
    }
    m += "--=_b--\r\n";
    return m;
}

std::size_t ParseText(const std::string& text)
{
    TZepMsg msg;
    msg.ParseText(text);
    std::size_t total = 0;
    for (std::size_t i = 0; i < msg.AttachedFiles.GetCount(); ++i) total += msg.AttachedFiles[i].BodyBin->Size();
    return total;
}

void BM_ParseMessage(benchmark::State& state)
{
    const std::string text = Message(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(ParseText(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseMessage)
    ->ArgsProduct({{1, 3, 5}, {10 << 10, 500 << 10, 5 << 20}})
    ->Unit(benchmark::kMillisecond);

// One base64 attachment; the message grows from 10 to 100 MB and the time should
// grow with it, not faster.
void BM_ParseLargeMessage(benchmark::State& state)
{
    const std::string text = Message(1, static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) benchmark::DoNotOptimize(ParseText(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["message_MB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_ParseLargeMessage)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

// The line index of a message of base64 lines: the first pass over every byte.
void BM_SplitLineViews(benchmark::State& state)
{
    const std::string text = Message(1, 8 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(SplitLineViews(text).size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SplitLineViews)->Unit(benchmark::kMillisecond);

void BM_Base64Decode(benchmark::State& state)
{
    const std::string text = Base64Lines(RandomBytes(8 << 20, 7));
    for (auto _ : state) {
        TMemoryStream out;
        out.Reserve(text.size());
        TBase64DecodingStream decoder(out);
        benchmark::DoNotOptimize(decoder.Write(text.data(), text.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond);

void BM_QuotedPrintableDecode(benchmark::State& state)
{
    // Mostly plain text with an escape every few words and soft breaks, as mail bodies have.
    std::string text;
    std::mt19937 random(3);
    while (text.size() < (8u << 20)) {
        std::string line;
        while (line.size() < 72) {
            const unsigned r = random() % 16;
            if (r == 0) line += "=E4";
            else if (r == 1) line += ' ';
            else line += static_cast<char>('a' + random() % 26);
        }
        text += line + (random() % 2 ? "=\r\n" : "\r\n");
    }
    for (auto _ : state) benchmark::DoNotOptimize(TQPCodec::Decode(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_QuotedPrintableDecode)->Unit(benchmark::kMillisecond);

long PeakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int PeakRss(long megabytes)
{
    const long before = PeakRssKb();
    const std::string text = Message(1, static_cast<std::size_t>(megabytes) << 20);
    const auto started = std::chrono::steady_clock::now();
    const std::clock_t cpuStarted = std::clock();
    const std::size_t decoded = ParseText(text);
    const double cpu = static_cast<double>(std::clock() - cpuStarted) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long after = PeakRssKb();
    const double size = static_cast<double>(text.size());
    std::printf("message: %.1f MB, decoded: %.1f MB, peak RSS: %.1f MB (%.1f MB before), "
                "growth: %.2f x message size; one parse in a fresh process: %.0f ms wall, %.0f ms CPU\n",
                size / (1 << 20), static_cast<double>(decoded) / (1 << 20), after / 1024.0, before / 1024.0,
                (after - before) * 1024.0 / size, wall * 1000, cpu * 1000);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strncmp(argv[1], "--peak-rss=", 11) == 0) return PeakRss(std::atol(argv[1] + 11));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
