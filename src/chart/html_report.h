#pragma once

#include <string>
#include <string_view>

#include "scan/tally.h"

namespace kestrum {

struct ReportRun {
  std::string_view root;
  bool stopped = false;
  // The table lists categories instead of extensions; the treemap still divides each category
  // into its extensions.
  bool by_category = false;
};

// One self-contained HTML page: the run summary, the bar chart and the category treemap as
// inline SVG, every category with its colour, and the whole of `table` (the tally by extension,
// or by category, in the order it was sorted). No script, no external reference; it prints on A4.
std::string HtmlReport(const Tally& by_extension, const Tally& table, const ReportRun& run);

// The bar chart alone, as an SVG file, of the tally's rows by bytes.
std::string BarChartSvg(const Tally& tally, bool keys_are_categories);

}  // namespace kestrum
