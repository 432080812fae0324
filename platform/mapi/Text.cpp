/*
 * Converts store text to UTF-8: UTF-16LE is decoded by hand, and 8-bit text is returned unchanged
 * when it is pure ASCII, cleaned by a round trip through UTF-16 when the code page is 65001, or
 * otherwise passed through iconv under a charset name mapped from the code page. Malformed input
 * does not stop a conversion; a bad unit or byte becomes U+FFFD. The two hand-written decoders
 * share AppendUtf8 for their output.
 */
#include "platform/mapi/Text.h"

#include <iconv.h>

#include <cerrno>
#include <string>
#include <vector>

namespace velmora::mapi {
namespace {

// Standard UTF-8 in one to four bytes; the callers here pass only code points up to 0x10FFFF.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// Unlisted code pages get the "CP" name, so 1252 gives "CP1252"; iconv may still not know the
// result.
std::string CharsetName(int codePage) {
  switch (codePage) {
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28595: return "ISO-8859-5";
    case 28597: return "ISO-8859-7";
    case 28599: return "ISO-8859-9";
    case 28605: return "ISO-8859-15";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 50220:
    case 50221:
    case 50222: return "ISO-2022-JP";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 936: return "GBK";
    case 54936: return "GB18030";
    case 10000: return "MACINTOSH";
    default: return "CP" + std::to_string(codePage);
  }
}

} // namespace

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() / 2);
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  for (std::size_t i = 0; i < units; ++i) {
    char16_t u = unit(i);
    if (u == 0) break;
    // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      char16_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : char32_t(u));
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = kReplacement;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else {
      // need is the count of continuation bytes; it is 0 for a stray continuation byte or for C0,
      // C1 and F5 and above, which cannot start a shortest form.
      std::size_t need = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
      if (c >= 0xF5) need = 0;
      // The whole sequence must lie inside the input; otherwise only the lead byte is replaced and
      // the next byte is tried as a fresh start.
      if (need && i + need < s.size()) {
        char32_t v = c & (0x3F >> need);
        bool ok = true;
        for (std::size_t k = 1; ok && k <= need; ++k) {
          unsigned char cc = static_cast<unsigned char>(s[i + k]);
          if ((cc & 0xC0) != 0x80) ok = false;
          else v = (v << 6) | (cc & 0x3F);
        }
        const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values past 0x10FFFF and surrogates; E2 82 AC builds 0x2, then
        // 0x82, then 0x20AC, and passes.
        if (ok && v >= minimum[need] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          cp = v;
          len = need + 1;
        }
      }
    }
    // Code points above 0xFFFF become a surrogate pair.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string CodePageToUtf8(std::string_view bytes, int codePage) {
  std::size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  bool ascii = true;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii || codePage == 65001) {
    if (ascii) return std::string(bytes);
    // Already UTF-8: keep valid sequences, replace the rest.
    std::u16string u = Utf8ToUtf16(bytes);
    std::string le;
    le.reserve(u.size() * 2);
    for (char16_t c : u) {
      le += static_cast<char>(c & 0xFF);
      le += static_cast<char>(c >> 8);
    }
    return Utf16LeToUtf8(le);
  }
  iconv_t cd = iconv_open("UTF-8", CharsetName(codePage).c_str());
  // An unknown charset falls back to CP1252; if even that cannot open, the bytes are returned
  // unchanged.
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "CP1252");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);
  std::string out;
  // Room for four output bytes per input byte plus slack; if iconv still runs out it reports E2BIG
  // and the loop keeps what was written and continues.
  std::vector<char> buf(bytes.size() * 4 + 16);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* o = buf.data();
    std::size_t oLeft = buf.size();
    std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf.data(), static_cast<std::size_t>(o - buf.data()));
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // An unmappable or cut byte: replace it and go on.
      AppendUtf8(out, kReplacement);
      ++in;
      --inLeft;
      // Resets the converter's shift state after the skipped byte, so a stateful encoding starts
      // over from its initial state.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

} // namespace velmora::mapi
