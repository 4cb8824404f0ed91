#include "text/display_width.h"

#include <algorithm>

#include "text/unicode.h"

namespace kestrum {
namespace {

#include "text/cp932_table.inc"

// Bytes of the code point in code page 932, or 0 when the code page lacks it. The core's own
// table, so that every platform measures alike, whatever converter it has.
int Cp932Length(char32_t cp) {
  if (cp >= 0x10000) return 0;
  const auto* run =
      std::upper_bound(std::begin(kCp932Runs), std::end(kCp932Runs), cp,
                       [](char32_t value, const Cp932Run& r) { return value < r.first; });
  if (run == std::begin(kCp932Runs)) return 0;
  --run;
  return cp <= run->last ? run->bytes : 0;
}

}  // namespace

int CodePointWidth(char32_t cp) {
  if (cp < 0x80) return 1;
  if (const int bytes = Cp932Length(cp); bytes > 0) return bytes;
  return IsEastAsianWide(cp) ? 2 : 1;
}

int DisplayWidth(std::string_view text) {
  int width = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      ++width;
      ++pos;
      continue;
    }
    width += CodePointWidth(DecodeUtf8(text, pos));
  }
  return width;
}

}  // namespace kestrum
