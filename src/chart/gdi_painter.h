#pragma once

#include <cstdint>
#include <string>

#include "chart/draw_list.h"

namespace kestrum {

// The GDI calls a picture needs, in GDI's own terms: rectangles as left, top, right, bottom
// (right and bottom outside), colours as COLORREF (0x00bbggrr), text in UTF-16 at a baseline.
// The Windows window implements it with a device context; a test records the calls.
class GdiTarget {
 public:
  enum class Align { kLeft, kCenter, kRight };  // TA_LEFT, TA_CENTER, TA_RIGHT, with TA_BASELINE
  virtual ~GdiTarget() = default;
  virtual void FillRect(int left, int top, int right, int bottom, std::uint32_t colorref) = 0;
  virtual void UseFont(int pixel_height, bool bold) = 0;
  virtual void TextAt(int x, int baseline, Align align, std::uint32_t colorref,
                      const std::u16string& text) = 0;
};

constexpr std::uint32_t ColorRef(Rgb colour) {
  return static_cast<std::uint32_t>(colour.r) | static_cast<std::uint32_t>(colour.g) << 8 |
         static_cast<std::uint32_t>(colour.b) << 16;
}

// Draws what the layout says, nothing more.
void PaintWithGdi(const DrawList& draw, GdiTarget& target);

}  // namespace kestrum
