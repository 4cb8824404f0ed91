/*
 * Turns tally rows into draw lists for two charts: a bar chart of the largest keys, and a category
 * map that nests key tiles inside category tiles. Each row is measured by file count or by bytes,
 * as ChartMeasure says. Ordering, percentages and tooltips use exact Uint128 values, and doubles
 * serve only for geometry. Each picture fills a DrawList of rectangles with tooltips and of
 * anchored texts. BarPicture also keeps its bars, and MapPicture its tiles with row indices and a
 * rectangle per category, so callers can map a point back to rows. Text widths are estimated from
 * the font size rather than measured.
 */
#include "chart/chart_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "chart/text_fit.h"
#include "chart/treemap.h"
#include "results/category.h"
#include "text/number_text.h"
#include "text/unicode.h"

namespace kestrum {
namespace {

constexpr int kMargin = 8;
constexpr int kGap = 6;
constexpr Rgb kRestColour{0x99, 0x99, 0x99};
constexpr Rgb kInk{0x20, 0x20, 0x20};
constexpr std::string_view kFilesCaption = "ファイル数";
constexpr std::string_view kBytesCaption = "ファイルサイズ";
constexpr std::string_view kNoFiles = "ファイルはありません";

double ToDouble(Uint128 value) {
  // high × 2^64 + low; very large values round, which proportions tolerate.
  return static_cast<double>(value.high()) * 18446744073709551616.0 +
         static_cast<double>(value.low());
}

Uint128 ExactMeasure(std::uint64_t count, Uint128 size, ChartMeasure measure) {
  return measure == ChartMeasure::kFiles ? Uint128(count) : size;
}

// Counts and bytes alike go through SizeText.
std::string ValueText(Uint128 value) { return SizeText(value); }

// "ファイル数: 1,234（12.34%）" and the same for bytes, one line each.
std::string CountLines(std::uint64_t count, Uint128 size, std::uint64_t all_files,
                       Uint128 all_bytes) {
  std::string text(kFilesCaption);
  // Counts are formatted by SizeText too.
  text += ": " + SizeText(count) + "（" + PercentText(count, all_files) + "%）\n";
  text += std::string(kBytesCaption) + ": " + SizeText(size) + "（" + PercentText(size, all_bytes) +
          "%）";
  return text;
}

struct Totals {
  std::uint64_t files = 0;
  Uint128 bytes;
};

Totals TotalsOf(std::span<const TallyRow> rows) {
  Totals totals;
  for (const TallyRow& row : rows) {
    totals.files += row.count;
    totals.bytes += row.size;
  }
  return totals;
}

void NoFilesText(DrawList& draw) {
  // The message is centred and cut to the picture's width.
  draw.texts.push_back({draw.width / 2, draw.height / 2, 14, kInk, TextAnchor::kMiddle, false,
                        FitText(kNoFiles, draw.width, 14)});
}

// Indices of the rows, largest first by the measure, ties in byte order of the keys; only the
// first `wanted` are sorted.
std::vector<std::size_t> LargestFirst(std::span<const TallyRow> rows, ChartMeasure measure,
                                      std::size_t wanted) {
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  // Ties fall back to key order, so equal measures always come out the same way.
  const auto larger = [&](std::size_t a, std::size_t b) {
    const Uint128 va = ExactMeasure(rows[a].count, rows[a].size, measure);
    const Uint128 vb = ExactMeasure(rows[b].count, rows[b].size, measure);
    if (va != vb) return va > vb;
    return rows[a].key < rows[b].key;
  };
  wanted = std::min(wanted, order.size());
  // Only the first wanted positions are fully ordered; the rest are cut away.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(wanted), order.end(),
                    larger);
  order.resize(wanted);
  return order;
}

Rgb RowColour(std::string_view key, bool keys_are_categories) {
  if (keys_are_categories) {
    // A key that is not a category name falls back to its own shade.
    if (const CategoryStyle* style = CategoryNamed(key)) return style->colour;
  }
  return KeyShade(key);
}

}  // namespace

double MeasureOf(const TallyRow& row, ChartMeasure measure) {
  return measure == ChartMeasure::kFiles ? static_cast<double>(row.count) : ToDouble(row.size);
}

BarPicture BarChart(std::span<const TallyRow> rows, ChartOptions options, int width, int height) {
  BarPicture picture;
  DrawList& draw = picture.draw;
  draw.width = width;
  draw.height = height;
  // An empty tally draws only the message; picture.bars stays empty.
  if (rows.empty()) {
    NoFilesText(draw);
    return picture;
  }
  const Totals totals = TotalsOf(rows);
  const std::vector<std::size_t> top = LargestFirst(rows, options.measure, kBarCount);
  std::vector<Rgb> colours;
  for (const std::size_t i : top) {
    picture.bars.push_back({ShownText(rows[i].key), rows[i].count, rows[i].size, 1, {}});
    colours.push_back(RowColour(rows[i].key, options.keys_are_categories));
  }
  if (rows.size() > top.size()) {
    // The rest bar starts from the totals and subtracts each shown bar, so its figures stay exact.
    // Its keys field counts the rows it stands for.
    Bar rest{std::string(kRestLabel), totals.files, totals.bytes, rows.size() - top.size(), {}};
    for (const Bar& bar : picture.bars) {
      rest.count -= bar.count;
      rest.size -= bar.size;
    }
    picture.bars.push_back(std::move(rest));
    colours.push_back(kRestColour);
  }

  const Uint128 whole = ExactMeasure(totals.files, totals.bytes, options.measure);
  const int n = static_cast<int>(picture.bars.size());
  // n is at least 1 here, since rows is not empty. Height 300 with 11 bars gives 284 / 11 = 25
  // pixels a row, and the font becomes min(25 − 6, 13) = 13.
  const int row_height = std::clamp((height - 2 * kMargin) / n, 8, 28);
  const int font = std::clamp(row_height - 6, 8, 13);
  std::vector<std::string> values;
  int label_width = 0, value_width = 0;
  for (const Bar& bar : picture.bars) {
    const Uint128 value = ExactMeasure(bar.count, bar.size, options.measure);
    values.push_back(PercentText(value, whole) + "%  " + ValueText(value));
    label_width = std::max(label_width, EstimatedTextWidth(bar.label, font));
    value_width = std::max(value_width, EstimatedTextWidth(values.back(), font));
  }
  // Labels may take at most a quarter of the width, and are cut to fit.
  label_width = std::clamp(label_width, 1, std::max(1, width / 4));
  const int bar_left = kMargin + label_width + kGap;
  // room is what remains for the longest bar after the label, two gaps, the widest value text and
  // the margins; it is never below 1.
  const int room = std::max(1, width - bar_left - kGap - value_width - kMargin);
  double largest = 0;
  for (const Bar& bar : picture.bars) {
    largest = std::max(largest, ToDouble(ExactMeasure(bar.count, bar.size, options.measure)));
  }
  for (int i = 0; i < n; ++i) {
    Bar& bar = picture.bars[static_cast<std::size_t>(i)];
    const double value = ToDouble(ExactMeasure(bar.count, bar.size, options.measure));
    // Bars scale against the largest: with room 400, a value half the largest gives 200 pixels.
    // Any non-zero value gets at least 1 pixel, so it stays visible.
    int length = largest > 0 ? static_cast<int>(std::lround(value / largest * room)) : 0;
    if (value > 0) length = std::max(length, 1);
    const int top_y = kMargin + i * row_height;
    // The bar sits 2 pixels inside its row at top and bottom, and is never less than 1 pixel high.
    bar.rect = {bar_left, top_y + 2, length, std::max(1, row_height - 4)};
    std::string tip = bar.label;
    // The key count is added only for the rest bar, the one bar that can stand for more than one
    // key.
    if (bar.keys > 1) tip += "（" + SizeText(bar.keys) + " 種類）";
    tip += '\n';
    tip += CountLines(bar.count, bar.size, totals.files, totals.bytes);
    draw.rects.push_back({bar.rect, colours[static_cast<std::size_t>(i)], std::move(tip)});
    const int baseline = top_y + (row_height + font) / 2 - 1;
    // Labels end one gap left of the bar, and values start one gap right of its end.
    draw.texts.push_back({bar_left - kGap, baseline, font, kInk, TextAnchor::kEnd, false,
                          FitText(bar.label, label_width, font)});
    draw.texts.push_back({bar_left + length + kGap, baseline, font, kInk, TextAnchor::kStart, false,
                          values[static_cast<std::size_t>(i)]});
  }
  return picture;
}

int BarChartHeight(std::size_t row_count) {
  // There are at most kBarCount bars plus the rest bar, at 22 pixels each, with room for one bar
  // at least. Three rows give 16 + 66 = 82.
  const auto bars = static_cast<int>(std::min<std::size_t>(row_count, kBarCount + 1));
  return 2 * kMargin + std::max(bars, 1) * 22;
}

namespace {

constexpr int kLegendFont = 12;
constexpr int kLegendLine = 20;
constexpr int kSwatch = 12;
constexpr int kMapFont = 11;

struct LegendEntry {
  int width;
  std::string text;
};

// Every category with its colour and share, wrapped into lines; returns the legend's height.
int LegendHeight(const std::vector<LegendEntry>& entries, int width) {
  int lines = 1, x = kMargin;
  for (const LegendEntry& entry : entries) {
    // An entry wraps only when it would pass the right margin and is not already first on its
    // line, so an entry wider than the line takes a line of its own. DrawLegend wraps by the same
    // rule, so the height matches what is drawn.
    if (x > kMargin && x + entry.width > width - kMargin) {
      ++lines;
      x = kMargin;
    }
    x += entry.width;
  }
  return lines * kLegendLine + kMargin;
}

void DrawLegend(const std::vector<LegendEntry>& entries, int top, DrawList& draw) {
  int x = kMargin, y = top + kMargin / 2;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (x > kMargin && x + entries[i].width > draw.width - kMargin) {
      y += kLegendLine;
      x = kMargin;
    }
    // Entry i is taken as category i, so entries must be in kCategories order, which is how
    // CategoryMap builds them.
    const CategoryStyle& style = kCategories[i];
    draw.rects.push_back({{x, y + (kLegendLine - kSwatch) / 2, kSwatch, kSwatch},
                          style.colour,
                          std::string(style.name)});
    draw.texts.push_back({x + kSwatch + 4, y + (kLegendLine + kLegendFont) / 2 - 2, kLegendFont,
                          kInk, TextAnchor::kStart, false, entries[i].text});
    x += entries[i].width;
  }
}

// Labels inside a rectangle, one a line from the top, each only where it fits whole or cut.
void LabelTile(const IntRect& body, Rgb fill,
               const std::vector<std::pair<std::string, bool>>& lines, DrawList& draw) {
  constexpr int kPad = 3;
  const int line_height = kMapFont + 3;
  int baseline = body.y + kPad + kMapFont;
  for (const auto& [text, bold] : lines) {
    // Lines stop once the next one would reach the bottom padding; a line that FitText cannot fit
    // at all also ends the labels below it.
    if (baseline + kPad > body.Bottom()) break;
    std::string fitted = FitText(text, body.w - 2 * kPad, kMapFont);
    if (fitted.empty()) break;
    draw.texts.push_back({body.x + kPad, baseline, kMapFont, TextColourOn(fill), TextAnchor::kStart,
                          bold, std::move(fitted)});
    baseline += line_height;
  }
}

// A tile's own rectangle, one pixel short at the left and top so the background parts it from
// its neighbours.
IntRect Body(const IntRect& rect) {
  // Tiles under 2 pixels keep their whole rectangle so they do not vanish.
  if (rect.w < 2 || rect.h < 2) return rect;
  return {rect.x + 1, rect.y + 1, rect.w - 1, rect.h - 1};
}

}  // namespace

MapPicture CategoryMap(std::span<const TallyRow> rows, ChartMeasure measure, int width,
                       int height) {
  MapPicture picture;
  DrawList& draw = picture.draw;
  draw.width = width;
  draw.height = height;
  // Only a category drawn in a tile of its own gets a rectangle; the others stay empty.
  picture.category_rects.assign(kCategoryCount, IntRect{});
  const Totals totals = TotalsOf(rows);
  const Uint128 whole = ExactMeasure(totals.files, totals.bytes, measure);

  // Rows by category, largest first.
  std::array<std::vector<std::size_t>, kCategoryCount> members;
  std::array<std::uint64_t, kCategoryCount> files{};
  std::array<Uint128, kCategoryCount> bytes{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto c = static_cast<std::size_t>(CategoryOf(rows[i].key));
    members[c].push_back(i);
    files[c] += rows[i].count;
    bytes[c] += rows[i].size;
  }
  std::vector<LegendEntry> legend;
  for (std::size_t c = 0; c < kCategoryCount; ++c) {
    std::string text = std::string(kCategories[c].name) + " " +
                       PercentText(ExactMeasure(files[c], bytes[c], measure), whole) + "%";
    // A legend entry's width is the swatch, 4 pixels, the estimated text and 14 pixels of spacing.
    // Every category gets one, even at 0%.
    legend.push_back({kSwatch + 4 + EstimatedTextWidth(text, kLegendFont) + 14, std::move(text)});
  }
  const int legend_height = LegendHeight(legend, width);
  // The map box is what lies above the legend, inset by half a margin.
  const IntRect box{kMargin / 2, kMargin / 2, std::max(0, width - kMargin),
                    std::max(0, height - legend_height - kMargin / 2)};
  DrawLegend(legend, box.Bottom(), draw);
  // A tally whose files are all empty, measured by bytes, also has nothing to map. The legend is
  // drawn in either case.
  if (rows.empty() || whole == Uint128(0)) {
    NoFilesText(draw);
    return picture;
  }

  std::vector<std::size_t> category_order(kCategoryCount);
  std::iota(category_order.begin(), category_order.end(), 0);
  // A stable sort keeps categories of equal measure in kCategories order.
  std::stable_sort(category_order.begin(), category_order.end(), [&](std::size_t a, std::size_t b) {
    return ExactMeasure(files[a], bytes[a], measure) > ExactMeasure(files[b], bytes[b], measure);
  });
  std::vector<double> category_values;
  for (const std::size_t c : category_order) {
    category_values.push_back(ToDouble(ExactMeasure(files[c], bytes[c], measure)));
  }
  // A tile covers the values from first to first + count − 1 in the order given, so count > 1
  // means several small categories landed in one tile.
  for (const Tile& category_tile : SquarifiedTiles(category_values, box, kMinTileArea)) {
    if (category_tile.count > 1) {
      // Categories too small to show alone share one grey rectangle.
      MapTile merged{category_tile.rect, -1, {}};
      std::string tip = "ほか " + std::to_string(category_tile.count) + " 分類";
      std::uint64_t merged_files = 0;
      Uint128 merged_bytes;
      for (std::size_t k = 0; k < category_tile.count; ++k) {
        const std::size_t c = category_order[category_tile.first + k];
        merged.rows.insert(merged.rows.end(), members[c].begin(), members[c].end());
        tip += (k == 0 ? "：" : "、") + std::string(kCategories[c].name);
        merged_files += files[c];
        merged_bytes += bytes[c];
      }
      tip += "\n" + CountLines(merged_files, merged_bytes, totals.files, totals.bytes);
      const IntRect body = Body(merged.rect);
      draw.rects.push_back({body, kRestColour, tip});
      LabelTile(body, kRestColour,
                {{"ほか " + std::to_string(category_tile.count) + " 分類", false}}, draw);
      picture.tiles.push_back(std::move(merged));
      continue;
    }
    const std::size_t c = category_order[category_tile.first];
    picture.category_rects[c] = category_tile.rect;
    std::vector<std::size_t>& keys = members[c];
    // Keys are ordered as in LargestFirst: by measure, then by key bytes.
    std::stable_sort(keys.begin(), keys.end(), [&](std::size_t a, std::size_t b) {
      const Uint128 va = ExactMeasure(rows[a].count, rows[a].size, measure);
      const Uint128 vb = ExactMeasure(rows[b].count, rows[b].size, measure);
      if (va != vb) return va > vb;
      return rows[a].key < rows[b].key;
    });
    std::vector<double> values;
    values.reserve(keys.size());
    for (const std::size_t i : keys) values.push_back(MeasureOf(rows[i], measure));
    const std::string_view category_name = kCategories[c].name;
    for (const Tile& tile : SquarifiedTiles(values, category_tile.rect, kMinTileArea)) {
      MapTile map_tile{tile.rect, static_cast<int>(c), {}};
      std::uint64_t tile_files = 0;
      Uint128 tile_bytes;
      for (std::size_t k = 0; k < tile.count; ++k) {
        const TallyRow& row = rows[keys[tile.first + k]];
        map_tile.rows.push_back(keys[tile.first + k]);
        tile_files += row.count;
        tile_bytes += row.size;
      }
      const TallyRow& lead = rows[map_tile.rows.front()];
      std::string label = ShownText(lead.key);
      if (tile.count > 1) label += " ほか " + std::to_string(tile.count - 1) + " 種類";
      // A tile holding several keys takes its category's colour; a single key takes its own shade.
      const Rgb fill = tile.count > 1 ? StyleOf(Category(c)).colour : KeyShade(lead.key);
      std::string tip = label + "（" + std::string(category_name) + "）\n" +
                        CountLines(tile_files, tile_bytes, totals.files, totals.bytes);
      const IntRect body = Body(tile.rect);
      draw.rects.push_back({body, fill, std::move(tip)});
      std::vector<std::pair<std::string, bool>> lines;
      // Only the category's first tile, the one with its largest key, carries the category name in
      // bold.
      if (tile.first == 0) lines.emplace_back(std::string(category_name), true);
      lines.emplace_back(std::move(label), false);
      // The percentage is of the whole tally, not of the category.
      lines.emplace_back(PercentText(ExactMeasure(tile_files, tile_bytes, measure), whole) + "%",
                         false);
      LabelTile(body, fill, lines, draw);
      picture.tiles.push_back(std::move(map_tile));
    }
  }
  return picture;
}

}  // namespace kestrum
