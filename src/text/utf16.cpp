/*
 * Converts text between UTF-16 and UTF-8 while keeping lone surrogates, which are not valid
 * Unicode. UTF-16 to UTF-8 joins each high and low surrogate pair into one code point and passes
 * every other unit to AppendUtf8 unchanged. UTF-8 to UTF-16 first looks for a lone surrogate's
 * three-byte sequence at each position, and only otherwise decodes a code point and splits it into
 * units.
 */
#include "text/utf16.h"

#include "text/unicode.h"

namespace kestrum {
namespace {

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A lone surrogate's own three-byte sequence at `pos`, or 0.
char16_t SurrogateAt(std::string_view text, std::size_t pos) {
  // It needs three bytes from `pos` that start with 0xED. 0 works as "none" because it is never a
  // surrogate.
  if (pos + 2 >= text.size() || static_cast<unsigned char>(text[pos]) != 0xED) return 0;
  const auto second = static_cast<unsigned char>(text[pos + 1]);
  const auto third = static_cast<unsigned char>(text[pos + 2]);
  if (second < 0xA0 || second > 0xBF || (third & 0xC0) != 0x80) return 0;
  // ED A0 80 gives 0xD000 | (0x20 << 6) | 0 = 0xD800, and ED BF BF gives 0xDFFF, so only 0xED
  // followed by A0..BF yields surrogates.
  return static_cast<char16_t>(0xD000 | ((second & 0x3F) << 6) | (third & 0x3F));
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  // U+1F600 becomes 0xF600, which splits into 0xD83D and 0xDE00.
  cp -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // Each UTF-16 unit yields at least one byte, so this size is a lower bound.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // The pre-increment consumes the low unit, so the loop's ++i moves past the pair. For
      // example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00));
    } else {  // a lone surrogate takes its own three-byte sequence
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    // This check must come before DecodeUtf8, which would read these bytes as malformed and give
    // U+FFFD.
    if (const char16_t surrogate = SurrogateAt(text, pos); surrogate != 0) {
      out.push_back(surrogate);
      pos += 3;
      continue;
    }
    AppendUtf16(out, DecodeUtf8(text, pos));
  }
  return out;
}

}  // namespace kestrum
