// Throughput of the compressed-RTF decoder, in bytes of RTF produced per second.
// The input is an HTML-encapsulating RTF body of a few megabytes, compressed here
// with a small greedy LZ encoder of the same format.
#include "platform/mapi/Rtf.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using velmora::mapi::DecompressRtf;
using velmora::mapi::RtfCrc;
using velmora::mapi::RtfResult;

// Compress puts this text before the body so matches can point into it; its length without the
// terminating NUL is where the body starts.
constexpr char kPreamble[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";

std::string SampleBody(std::size_t size) {
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n";
  unsigned seed = 7;
  int n = 0;
  while (rtf.size() < size) {
    // A linear congruential step varies the link numbers so lines differ and not every line
    // reduces to one reference.
    seed = seed * 1103515245u + 12345u;
    rtf += "{\\*\\htmltag64 <p class=MsoNormal>}\\htmlrtf {\\htmlrtf0 Line " + std::to_string(n++) +
           " of the message, with a link {\\*\\htmltag84 <a href=\"http://example.com/doc" +
           std::to_string(seed % 1000) + ".pdf\">}document\\htmlrtf0{\\*\\htmltag92 </a>}\\par\r\n";
  }
  return rtf + "}";
}

// Little-endian: 0x01020304 is written as 04 03 02 01.
void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

// Greedy encoder: the longest match (up to 17 bytes) among a few recent
// positions with the same three-byte prefix, within the 4096-byte window.
std::string Compress(const std::string& text) {
  const std::string all = std::string(kPreamble) + text;
  const std::size_t start = sizeof(kPreamble) - 1;
  // Buckets of positions keyed by three bytes; the preamble's positions go in first so early
  // matches can reach them.
  std::vector<std::vector<std::uint32_t>> heads(1 << 16);
  auto hash = [&](std::size_t i) {
    return ((static_cast<unsigned char>(all[i]) << 8) ^ (static_cast<unsigned char>(all[i + 1]) << 4) ^
            static_cast<unsigned char>(all[i + 2])) & 0xFFFF;
  };
  for (std::size_t i = 0; i + 2 < start; ++i) heads[hash(i)].push_back(static_cast<std::uint32_t>(i));
  std::string body;
  std::size_t i = start;
  // The bound is <= so that, once every byte is coded, one more pass emits the end marker, whose
  // ++i ends the loop.
  while (i <= all.size()) {
    const std::size_t controlAt = body.size();
    // Placeholder for the control byte of up to eight tokens: a set bit marks a two-byte
    // reference, a clear bit a literal; it is filled in when the group ends.
    body += '\0';
    std::uint8_t control = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (i == all.size()) {  // end marker: a reference to the write position
        const std::uint32_t token = (static_cast<std::uint32_t>(i) & 0xFFF) << 4;
        body += static_cast<char>(token >> 8);
        body += static_cast<char>(token & 0xFF);
        control |= 1 << bit;
        ++i;
        break;
      }
      std::size_t bestLen = 0, bestPos = 0;
      if (i + 2 < all.size()) {
        auto& cands = heads[hash(i)];
        // Walks the bucket from the newest position back, at most eight candidates, stopping at
        // the first more than 4095 bytes behind, as older ones are farther still.
        for (std::size_t c = cands.size(); c-- > 0 && cands.size() - c <= 8;) {
          const std::size_t j = cands[c];
          if (i - j > 4095) break;
          std::size_t len = 0;
          while (len < 17 && i + len < all.size() && all[j + len] == all[i + len]) ++len;
          if (len > bestLen) {
            bestLen = len;
            bestPos = j;
          }
        }
      }
      const std::size_t step = bestLen >= 2 ? bestLen : 1;
      if (bestLen >= 2) {
        // Offset in the high 12 bits, length minus 2 in the low 4, high byte first: a 5-byte match
        // at position 4100 gives offset 4 and token 0x0043.
        const std::uint32_t token = ((static_cast<std::uint32_t>(bestPos) & 0xFFF) << 4) | (bestLen - 2);
        body += static_cast<char>(token >> 8);
        body += static_cast<char>(token & 0xFF);
        control |= 1 << bit;
      } else {
        body += all[i];
      }
      // Every covered position enters the table, so later matches can start inside a copied run.
      for (std::size_t k = 0; k < step; ++k, ++i) {
        if (i + 2 < all.size()) heads[hash(i)].push_back(static_cast<std::uint32_t>(i));
      }
    }
    body[controlAt] = static_cast<char>(control);
  }
  std::string out;
  // The size field counts the body plus the 12 header bytes after it; the raw size is the text
  // alone, without the preamble.
  Put32(out, static_cast<std::uint32_t>(body.size() + 12));
  Put32(out, static_cast<std::uint32_t>(text.size()));
  out += "LZFu";
  Put32(out, RtfCrc(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())));
  return out + body;
}

void BM_DecompressRtf(benchmark::State& state) {
  const std::string text = SampleBody(static_cast<std::size_t>(state.range(0)));
  const std::string packed = Compress(text);
  const std::span input(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size());
  std::string out;
  // Checks once, before timing, that decoding restores the exact text; otherwise the case is
  // skipped.
  if (DecompressRtf(input, out) != RtfResult::Ok || out != text) {
    state.SkipWithError("the sample body does not round-trip");
    return;
  }
  for (auto _ : state) {
    DecompressRtf(input, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.counters["ratio"] = static_cast<double>(text.size()) / static_cast<double>(packed.size());
}
BENCHMARK(BM_DecompressRtf)->Arg(64 << 10)->Arg(4 << 20);

} // namespace

BENCHMARK_MAIN();
