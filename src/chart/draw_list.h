#pragma once

#include <string>
#include <vector>

#include "results/colour.h"

namespace kestrum {

// Pixels; x and y the top-left corner, w and h the size (never negative).
struct IntRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  int Right() const { return x + w; }
  int Bottom() const { return y + h; }
  long long Area() const { return static_cast<long long>(w) * h; }
  bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  friend bool operator==(const IntRect&, const IntRect&) = default;
};

struct DrawRect {
  IntRect rect;
  Rgb fill;
  std::string tip;  // shown when the pointer rests on it; empty for none
};

enum class TextAnchor { kStart, kMiddle, kEnd };

struct DrawLabel {
  int x = 0;
  int baseline = 0;
  int pixel_size = 12;
  Rgb colour;
  TextAnchor anchor = TextAnchor::kStart;
  bool bold = false;
  std::string text;  // UTF-8, already fitted to its room
};

// A picture as its layout made it: a background, then rectangles, then texts over them. The Qt
// painter, the GDI painter and the SVG writer draw exactly this and decide nothing themselves.
struct DrawList {
  int width = 0;
  int height = 0;
  Rgb background{255, 255, 255};
  std::vector<DrawRect> rects;
  std::vector<DrawLabel> texts;

  // The tip of the topmost rectangle at a point, or nullptr.
  const std::string* TipAt(int x, int y) const {
    for (auto it = rects.rbegin(); it != rects.rend(); ++it) {
      if (it->rect.Contains(x, y)) return it->tip.empty() ? nullptr : &it->tip;
    }
    return nullptr;
  }
};

// The sans-serif families a picture asks for, in order, as the windows and the SVG name them.
inline constexpr const char* kChartFontFamilies[] = {"IPAPGothic", "Noto Sans CJK JP", "MS PGothic",
                                                     "Meiryo", "sans-serif"};

}  // namespace kestrum
