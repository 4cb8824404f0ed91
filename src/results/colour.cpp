/*
 * Colour arithmetic on 8-bit sRGB values: hex text, WCAG luminance and contrast, and lightness
 * shifts done by a round trip through HSL.
 */
#include "results/colour.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrum {
namespace {

double Linear(std::uint8_t channel) {
  const double c = channel / 255.0;
  // Undoes the sRGB curve: a linear segment near black and a 2.4 power above it.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct Hsl {
  double h = 0, s = 0, l = 0;
};

Hsl ToHsl(Rgb colour) {
  const double r = colour.r / 255.0, g = colour.g / 255.0, b = colour.b / 255.0;
  const double high = std::max({r, g, b}), low = std::min({r, g, b});
  Hsl hsl;
  hsl.l = (high + low) / 2;
  const double span = high - low;
  if (span == 0) return hsl;
  // The span is nonzero here, so the lightness lies strictly between 0 and 1 and the divisor
  // cannot be zero.
  hsl.s = span / (1 - std::abs(2 * hsl.l - 1));
  // Hue is kept in sextants from 0 up to 6, not in degrees, as FromHsl expects.
  if (high == r)
    hsl.h = std::fmod((g - b) / span + 6, 6);
  else if (high == g)
    hsl.h = (b - r) / span + 2;
  else
    hsl.h = (r - g) / span + 4;
  return hsl;
}

std::uint8_t Channel(double value) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

Rgb FromHsl(Hsl hsl) {
  const double chroma = (1 - std::abs(2 * hsl.l - 1)) * hsl.s;
  const double x = chroma * (1 - std::abs(std::fmod(hsl.h, 2) - 1));
  const double m = hsl.l - chroma / 2;
  double r = 0, g = 0, b = 0;
  // Truncating the hue picks its sextant; sextant 5 falls to the default case.
  switch (static_cast<int>(hsl.h)) {
    case 0:
      r = chroma, g = x;
      break;
    case 1:
      r = x, g = chroma;
      break;
    case 2:
      g = chroma, b = x;
      break;
    case 3:
      g = x, b = chroma;
      break;
    case 4:
      r = x, b = chroma;
      break;
    default:
      r = chroma, b = x;
      break;
  }
  return {Channel(r + m), Channel(g + m), Channel(b + m)};
}

}  // namespace

std::string HexColour(Rgb colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
  return text;
}

double RelativeLuminance(Rgb colour) {
  return 0.2126 * Linear(colour.r) + 0.7152 * Linear(colour.g) + 0.0722 * Linear(colour.b);
}

Rgb TextColourOn(Rgb fill) {
  // Contrast ratios after WCAG: (lighter + 0.05) / (darker + 0.05).
  const double luminance = RelativeLuminance(fill);
  // Black's luminance is 0 and white's is 1: a fill of luminance 0.2 gives 0.25 / 0.05 = 5 with
  // black against 1.05 / 0.25 = 4.2 with white, so black is chosen.
  const double with_black = (luminance + 0.05) / 0.05;
  const double with_white = 1.05 / (luminance + 0.05);
  return with_black >= with_white ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
}

Rgb ShiftLightness(Rgb colour, double delta) {
  Hsl hsl = ToHsl(colour);
  hsl.l = std::clamp(hsl.l + delta, 0.1, 0.9);
  return FromHsl(hsl);
}

}  // namespace kestrum
