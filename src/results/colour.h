#pragma once

#include <cstdint>
#include <string>

namespace kestrum {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend constexpr bool operator==(Rgb, Rgb) = default;
};

// "#rrggbb", as SVG and CSS take it.
std::string HexColour(Rgb colour);

// The colour a label reads best in on `fill`: black or white, whichever contrasts more.
Rgb TextColourOn(Rgb fill);

// The same hue and saturation with the lightness moved by `delta` (-1 to 1), kept within
// 0.1 and 0.9 so that a shade never turns black or white.
Rgb ShiftLightness(Rgb colour, double delta);

// Relative luminance, 0 (black) to 1 (white), with the sRGB curve undone.
double RelativeLuminance(Rgb colour);

}  // namespace kestrum
