#include "chart/treemap.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kestrum {
namespace {

// The worst aspect ratio of a row of areas summing to `sum`, laid along a side of `side`.
double WorstRatio(double largest, double smallest, double sum, double side) {
  const double side2 = side * side;
  const double sum2 = sum * sum;
  return std::max(side2 * largest / sum2, sum2 / (side2 * smallest));
}

// A row that is not the last leaves at least a pixel for the rows after it, so that a strip of
// small values next to a huge one is never rounded away.
double RoomAfter(double end) { return end - 1.0; }

// Lays the row [first, end) of `areas` along the shorter side of `box` and takes its strip off
// the box. The last row takes the whole box, so that rounding never leaves a gap.
void LayRow(std::span<const double> areas, std::size_t first, std::size_t end, double row_sum,
            bool last_row, RectF& box, std::vector<RectF>& out) {
  const double width = box.x1 - box.x0, height = box.y1 - box.y0;
  if (width >= height) {
    // A column at the left.
    const double x1 = last_row ? box.x1 : std::min(RoomAfter(box.x1), box.x0 + row_sum / height);
    double y = box.y0;
    for (std::size_t i = first; i < end; ++i) {
      const double y1 = i + 1 == end ? box.y1 : y + areas[i] / (x1 - box.x0);
      out.push_back({box.x0, y, x1, y1});
      y = y1;
    }
    box.x0 = x1;
  } else {
    // A row at the top.
    const double y1 = last_row ? box.y1 : std::min(RoomAfter(box.y1), box.y0 + row_sum / width);
    double x = box.x0;
    for (std::size_t i = first; i < end; ++i) {
      const double x1 = i + 1 == end ? box.x1 : x + areas[i] / (y1 - box.y0);
      out.push_back({x, box.y0, x1, y1});
      x = x1;
    }
    box.y0 = y1;
  }
}

IntRect Rounded(const RectF& r) {
  const int x0 = static_cast<int>(std::lround(r.x0)), y0 = static_cast<int>(std::lround(r.y0));
  const int x1 = static_cast<int>(std::lround(r.x1)), y1 = static_cast<int>(std::lround(r.y1));
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::vector<RectF> SquarifiedRects(std::span<const double> values, RectF box) {
  std::vector<RectF> out;
  out.reserve(values.size());
  const double total = std::accumulate(values.begin(), values.end(), 0.0);
  const double box_area = (box.x1 - box.x0) * (box.y1 - box.y0);
  if (values.empty() || total <= 0 || box_area <= 0) return out;
  std::vector<double> areas(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) areas[i] = values[i] / total * box_area;

  std::size_t first = 0;
  while (first < areas.size()) {
    const double side = std::min(box.x1 - box.x0, box.y1 - box.y0);
    std::size_t end = first + 1;
    double sum = areas[first];
    double worst = WorstRatio(areas[first], areas[first], sum, side);
    while (end < areas.size()) {
      // Sorted largest first: the row's largest is its first, its smallest the newcomer.
      const double grown = WorstRatio(areas[first], areas[end], sum + areas[end], side);
      if (grown > worst) break;
      worst = grown;
      sum += areas[end++];
    }
    LayRow(areas, first, end, sum, end == areas.size(), box, out);
    first = end;
  }
  return out;
}

std::vector<Tile> SquarifiedTiles(std::span<const double> values, IntRect box, double min_area) {
  std::size_t positive = 0;
  while (positive < values.size() && values[positive] > 0) ++positive;
  const double total = std::accumulate(values.begin(), values.begin() + positive, 0.0);
  if (positive == 0 || box.w <= 0 || box.h <= 0) return {};
  const double per_value = static_cast<double>(box.Area()) / total;

  // Items shown alone: the largest ones down to the first too small to see.
  std::size_t alone = 0;
  while (alone < positive && values[alone] * per_value >= min_area) ++alone;
  const RectF exact_box{static_cast<double>(box.x), static_cast<double>(box.y),
                        static_cast<double>(box.Right()), static_cast<double>(box.Bottom())};
  for (;;) {
    // The tail goes into one tile; one too small itself joins the smallest shown alone.
    double tail = std::accumulate(values.begin() + alone, values.begin() + positive, 0.0);
    if (alone > 0 && alone < positive && tail * per_value < min_area) {
      --alone;
      tail += values[alone];
    }
    std::vector<double> shown(values.begin(), values.begin() + alone);
    if (alone < positive) shown.push_back(tail);
    // The tail tile may outweigh the last ones shown alone; the method wants them sorted.
    std::vector<std::size_t> order(shown.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&shown](std::size_t a, std::size_t b) { return shown[a] > shown[b]; });
    std::vector<double> sorted(shown.size());
    for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = shown[order[i]];
    const std::vector<RectF> exact = SquarifiedRects(sorted, exact_box);

    std::vector<Tile> tiles(shown.size());
    std::size_t thinnest = tiles.size();
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::size_t item = order[i];
      tiles[item].rect = Rounded(exact[i]);
      tiles[item].first = item;
      tiles[item].count = item < alone ? 1 : positive - alone;
      if (tiles[item].rect.w <= 0 || tiles[item].rect.h <= 0) thinnest = std::min(thinnest, item);
    }
    if (thinnest == tiles.size()) return tiles;
    // A tile rounded away: it and every smaller one join the tail, and the layout starts over.
    // When the tail itself was rounded away, the smallest shown alone joins it.
    const std::size_t next = std::min(thinnest, alone);
    alone = next == alone ? alone - 1 : next;
    if (alone == 0) return {Tile{box, 0, positive}};
  }
}

}  // namespace kestrum
