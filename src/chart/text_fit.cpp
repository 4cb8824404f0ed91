/*
 * Estimates text widths from code point widths alone, and cuts text to a pixel width with an
 * ellipsis, without measuring it in any font.
 */
#include "chart/text_fit.h"

#include <cmath>

#include "text/display_width.h"
#include "text/unicode.h"

namespace kestrum {
namespace {

constexpr double kNarrowEm = 0.62;
constexpr std::string_view kEllipsis = "…";

double CodePointWidthPx(char32_t code_point, int pixel_size) {
  return CodePointWidth(code_point) >= 2 ? pixel_size : kNarrowEm * pixel_size;
}

}  // namespace

int EstimatedTextWidth(std::string_view text, int pixel_size) {
  double width = 0;
  for (std::size_t pos = 0; pos < text.size();)
    width += CodePointWidthPx(DecodeUtf8(text, pos), pixel_size);
  return static_cast<int>(std::ceil(width));
}

std::string FitText(std::string_view text, int max_width, int pixel_size) {
  if (EstimatedTextWidth(text, pixel_size) <= max_width) return std::string(text);
  // The ellipsis's width is set aside first. `end` is the byte offset after the last whole code
  // point that fits, so the cut never splits a UTF-8 sequence; when not even one code point fits,
  // the result is empty rather than a lone ellipsis.
  const double room = max_width - EstimatedTextWidth(kEllipsis, pixel_size);
  double width = 0;
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    width += CodePointWidthPx(DecodeUtf8(text, pos), pixel_size);
    if (width > room) break;
    end = pos;
  }
  if (end == 0) return {};
  std::string fitted(text.substr(0, end));
  fitted += kEllipsis;
  return fitted;
}

}  // namespace kestrum
