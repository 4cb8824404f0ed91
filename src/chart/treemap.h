#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "chart/draw_list.h"

namespace kestrum {

// One rectangle of a treemap: the items [first, first + count) of the values it was given.
// count is 1 but for the last tile, which may hold a tail of items too small to show alone.
struct Tile {
  IntRect rect;
  std::size_t first = 0;
  std::size_t count = 1;
};

// Rectangles in `box` for values sorted largest first, by the squarified method (Bruls,
// Huizing and van Wijk, 2000): rows along the shorter side, each grown while that improves its
// worst aspect ratio. The tiles cover the box exactly, without overlap; each edge lies within
// half a pixel of its exact place. Values are non-negative; zeros get no tile. Items that would
// get less than `min_area` pixels, or a rectangle less than a pixel thick, are merged into the
// last tile, so that no positive value is lost.
std::vector<Tile> SquarifiedTiles(std::span<const double> values, IntRect box, double min_area);

// The exact rectangles, before rounding, for values sorted largest first (all positive).
struct RectF {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
std::vector<RectF> SquarifiedRects(std::span<const double> values, RectF box);

}  // namespace kestrum
