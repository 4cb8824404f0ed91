#pragma once

#include <span>
#include <string>
#include <vector>

#include "chart/draw_list.h"
#include "scan/tally.h"

namespace kestrum {

enum class ChartMeasure { kBytes, kFiles };

struct ChartOptions {
  ChartMeasure measure = ChartMeasure::kBytes;
  // Rows whose keys are category names (a tally regrouped by category) take their category's
  // colour rather than a shade.
  bool keys_are_categories = false;
};

inline constexpr int kBarCount = 20;
inline constexpr std::string_view kRestLabel = "その他";
// Keys whose rectangle would be smaller than this many pixels are merged with their neighbours.
inline constexpr double kMinTileArea = 16;

// One bar: the row it shows (or the rest), its exact value and its share of the whole.
struct Bar {
  std::string label;
  std::uint64_t count = 0;
  Uint128 size;
  std::size_t keys = 1;  // the rest bar counts the keys it holds
  IntRect rect;
};

struct BarPicture {
  std::vector<Bar> bars;
  DrawList draw;
};

// The largest 20 rows by the measure (ties in byte order of their keys) and one bar for all the
// others, as horizontal bars: the largest fills the bar room, every positive value gets at least
// a pixel. Each bar has its key, its share in percent and its value beside it.
BarPicture BarChart(std::span<const TallyRow> rows, ChartOptions options, int width, int height);

// A height that gives each bar of `row_count` rows a comfortable line.
int BarChartHeight(std::size_t row_count);

// What one treemap rectangle holds: keys of one category, or whole categories merged.
struct MapTile {
  IntRect rect;
  int category = 0;               // index into kCategories; -1 for merged categories
  std::vector<std::size_t> rows;  // the rows it holds, largest first
};

struct MapPicture {
  std::vector<IntRect> category_rects;  // per category in kCategories order; empty when absent
  std::vector<MapTile> tiles;
  DrawList draw;
};

// A squarified treemap of the categories, each divided into its extensions, over a legend of
// every category with its colour and share.
MapPicture CategoryMap(std::span<const TallyRow> rows, ChartMeasure measure, int width, int height);

// The measure of a row as a double for proportions; exact values stay in the rows.
double MeasureOf(const TallyRow& row, ChartMeasure measure);

}  // namespace kestrum
