// Columns of arbitrary bytes: every code point (a malformed sequence counts as one U+FFFD) takes
// one or two columns, and the whole is the sum of its code points.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "text/display_width.h"
#include "text/unicode.h"

using kestrum::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int width = kestrum::DisplayWidth(text);
  const auto points = static_cast<int>(kestrum::CodePointCount(text));
  Require(width >= points && width <= 2 * points, "one or two columns a code point");
  int sum = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = kestrum::DecodeUtf8(text, pos);
    const int one = kestrum::CodePointWidth(cp);
    Require(one == 1 || one == 2, "a code point takes one or two columns");
    Require(cp >= 0x80 || one == 1, "ASCII takes one column");
    sum += one;
  }
  Require(sum == width, "the width of a text is the sum of its code points");
  Require(kestrum::DisplayWidth(kestrum::ShownText(text)) == width,
          "the shown text, control characters replaced, keeps the width");
  return 0;
}
