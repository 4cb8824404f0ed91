/*
 * Counts result-list columns per code point, taking code page 932's byte count first and falling
 * back to East Asian width.
 */
#include "text/display_width.h"

#include "text/cp932.h"
#include "text/unicode.h"

namespace kestrum {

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
    // Malformed bytes decode to one replacement character per maximal subpart and are measured as
    // that character.
    width += CodePointWidth(DecodeUtf8(text, pos));
  }
  return width;
}

}  // namespace kestrum
