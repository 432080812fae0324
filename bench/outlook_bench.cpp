// Throughput of the RTF de-encapsulation on bodies of the size real HTML mail
// reaches (a few megabytes): the decoder is a single pass and must stay linear.
#include "platform/mapi/Deencapsulate.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// An HTML body as Outlook stores it: tag groups, RTF-only runs, escapes, line breaks.
std::string HtmlRtf(std::size_t paragraphs)
{
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
                      "{\\*\\htmltag19 <html>}{\\*\\htmltag50 <body>}";
    for (std::size_t i = 0; i < paragraphs; ++i) {
        rtf += "{\\*\\htmltag64 <p class=\"MsoNormal\">}\\htmlrtf {\\b\\f0\\fs20 \\htmlrtf0 Caf\\'e9 "
               "r\\'e9sum\\'e9 {\\*\\mhtmltag84 <img src=\"cid:image001.png\">}{\\*\\htmltag84 <img src=\"x.png\">}"
               "\\htmlrtf }\\htmlrtf0 text with \\{braces\\} and a tab\\tab end\\par\r\n"
               "{\\*\\htmltag72 </p>}";
    }
    return rtf + "{\\*\\htmltag58 </body>}{\\*\\htmltag27 </html>}}";
}

std::string TextRtf(std::size_t paragraphs)
{
    std::string rtf = "{\\rtf1\\ansi\\fromtext \\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\li720\\fi-360\\f0\\fs20 ";
    for (std::size_t i = 0; i < paragraphs; ++i)
        rtf += "{\\pntext\\f1 1.\\tab}A plain line of text, na\\'efve and long enough\\par\r\n";
    return rtf + "}";
}

void BM_DeencapsulateHtml(benchmark::State& state)
{
    const std::string rtf = HtmlRtf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(velmora::DeencapsulateRtf(rtf));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rtf.size()));
}
BENCHMARK(BM_DeencapsulateHtml)->Arg(100)->Arg(20000);

void BM_DeencapsulateText(benchmark::State& state)
{
    const std::string rtf = TextRtf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(velmora::DeencapsulateRtf(rtf));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rtf.size()));
}
BENCHMARK(BM_DeencapsulateText)->Arg(100)->Arg(50000);

} // namespace

BENCHMARK_MAIN();
