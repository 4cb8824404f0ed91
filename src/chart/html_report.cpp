/*
 * Builds the printable HTML report as one string: a head with inline CSS, the root and the run
 * summary, the bar chart of `table` and the category treemap of `by_extension` as inline SVG, then
 * the legend table of every category and the full row table. The charts come from the chart layout
 * through SvgText, and each piece of outside text passes through XmlText before it is appended.
 */
#include "chart/html_report.h"

#include "chart/chart_layout.h"
#include "chart/svg_writer.h"
#include "results/category.h"
#include "results/result_table.h"
#include "scan/status_text.h"
#include "text/number_text.h"

namespace kestrum {
namespace {

// A4 less 12 mm margins is 186 mm wide, about 700 CSS pixels.
constexpr int kPageWidth = 700;
// The treemap's height is fixed, while the bar chart's height follows its row count through
// BarChartHeight.
constexpr int kMapHeight = 460;

// The print colour rules keep fills and swatches when printing, the table header repeats on each
// printed page, and rows and figures are not split across pages. The body font list is the same as
// kChartFontFamilies.
constexpr std::string_view kStyle = R"(@page { size: A4; margin: 12mm; }
* { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { font-family: 'IPAPGothic', 'Noto Sans CJK JP', 'MS PGothic', 'Meiryo', sans-serif;
       color: #202020; margin: 16px auto; max-width: 700px; font-size: 13px; }
h1 { font-size: 18px; margin: 0 0 4px; }
h2 { font-size: 15px; margin: 18px 0 6px; break-after: avoid; }
p { margin: 2px 0; }
.root { font-family: 'IPAGothic', 'Noto Sans Mono CJK JP', monospace; word-break: break-all; }
figure { margin: 0; break-inside: avoid; }
svg { max-width: 100%; height: auto; }
table { border-collapse: collapse; width: 100%; }
thead { display: table-header-group; }
tr { break-inside: avoid; }
th, td { border-bottom: 1px solid #d0d0d0; padding: 2px 6px; text-align: left; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
tr.total td { font-weight: bold; border-top: 2px solid #808080; }
.key { word-break: break-all; }
)";

// A 12-pixel square in the colour, followed by a space so the name after it does not touch it.
std::string Swatch(Rgb colour) {
  return "<svg class=\"swatch\" width=\"12\" height=\"12\" viewBox=\"0 0 12 12\"><rect "
         "width=\"12\" "
         "height=\"12\" fill=\"" +
         HexColour(colour) + "\"/></svg> ";
}

std::string Cell(std::string_view text, bool number) {
  return std::string(number ? "<td class=\"n\">" : "<td>") + XmlText(text) + "</td>";
}

// Count, size and both percentages, with the percentages taken against the totals of `tally`, so a
// row's share is of the whole tally passed in.
std::string CountCells(std::uint64_t count, Uint128 size, const Tally& tally) {
  return Cell(SizeText(count), true) + Cell(SizeText(size), true) +
         Cell(PercentText(count, tally.FileCount()) + "%", true) +
         Cell(PercentText(size, tally.TotalSize()) + "%", true);
}

constexpr std::string_view kCountHeads =
    "<th class=\"n\">ファイル数</th><th class=\"n\">ファイルサイズ</th><th "
    "class=\"n\">ファイル数%</th><th class=\"n\">ファイルサイズ%</th>";

// Every category, with its colour, also those without files: the legend a reader can rely on.
std::string CategoryTable(const Tally& by_extension) {
  // Each category is looked up by name among the regrouped rows. A category with no row keeps a
  // count of zero and a default size, so every category still gets a line in the legend.
  const Tally categories = CategoryTally(by_extension);
  std::string out = "<table class=\"categories\"><thead><tr><th>分類</th>" +
                    std::string(kCountHeads) + "</tr></thead><tbody>\n";
  for (const CategoryStyle& style : kCategories) {
    std::uint64_t count = 0;
    Uint128 size;
    for (const TallyRow& row : categories.rows()) {
      if (row.key == style.name) count = row.count, size = row.size;
    }
    out += "<tr><td>" + Swatch(style.colour) + XmlText(style.name) + "</td>" +
           CountCells(count, size, by_extension) + "</tr>\n";
  }
  out += "</tbody></table>\n";
  return out;
}

// In extension mode each row carries a shade and a category column, so the total row spans two
// cells to keep its numbers under their headings. In category mode a key that CategoryNamed does
// not find gets no swatch.
std::string RowTable(const Tally& tally, bool by_category) {
  std::string out = "<table class=\"rows\"><thead><tr><th>";
  out += by_category ? "分類</th>" : "拡張子</th><th>分類</th>";
  out += std::string(kCountHeads) + "</tr></thead><tbody>\n";
  for (const TallyRow& row : tally.rows()) {
    if (by_category) {
      const CategoryStyle* style = CategoryNamed(row.key);
      out +=
          "<tr><td>" + (style ? Swatch(style->colour) : std::string()) + XmlText(row.key) + "</td>";
    } else {
      out += "<tr><td class=\"key\">" + Swatch(KeyShade(row.key)) + XmlText(row.key) + "</td>" +
             Cell(CategoryName(CategoryOf(row.key)), false);
    }
    out += CountCells(row.count, row.size, tally) + "</tr>\n";
  }
  out += "<tr class=\"total\"><td" + std::string(by_category ? "" : " colspan=\"2\"") + ">" +
         std::string(kTotalLabel) + "</td>" +
         CountCells(tally.FileCount(), tally.TotalSize(), tally) + "</tr>\n";
  out += "</tbody></table>\n";
  return out;
}

}  // namespace

std::string BarChartSvg(const Tally& tally, bool keys_are_categories) {
  const BarPicture bars = BarChart(tally.rows(), {ChartMeasure::kBytes, keys_are_categories},
                                   kPageWidth, BarChartHeight(tally.rows().size()));
  return SvgText(bars.draw, true);
}

std::string HtmlReport(const Tally& by_extension, const Tally& table, const ReportRun& run) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<title>" + XmlText(run.root) + " のファイル</title>\n";
  out += "<style>\n" + std::string(kStyle) + "</style>\n</head>\n<body>\n";
  out += "<h1>ファイルの種類</h1>\n<p class=\"root\">" + XmlText(run.root) + "</p>\n";
  const std::string summary =
      RunSummary(run.stopped, by_extension.SkipCount(), by_extension.counts());
  // The summary's first line and the rest go into separate paragraphs, split at the first CRLF.
  const std::size_t line_break = summary.find("\r\n");
  out += "<p class=\"summary\">" + XmlText(summary.substr(0, line_break)) + "</p>\n";
  out += "<p class=\"counts\">" + XmlText(summary.substr(line_break + 2)) + "</p>\n";

  out += "<h2>棒グラフ（ファイルサイズ）</h2>\n<figure>\n";
  // The bar chart shows `table`, so in category mode its bars are categories and take their
  // colours; the treemap below always divides `by_extension`.
  out += SvgText(BarChart(table.rows(), {ChartMeasure::kBytes, run.by_category}, kPageWidth,
                          BarChartHeight(table.rows().size()))
                     .draw,
                 false);
  out += "</figure>\n<h2>分類マップ（ファイルサイズ）</h2>\n<figure>\n";
  out += SvgText(
      CategoryMap(by_extension.rows(), ChartMeasure::kBytes, kPageWidth, kMapHeight).draw, false);
  out += "</figure>\n<h2>分類</h2>\n" + CategoryTable(by_extension);
  out += std::string("<h2>") + (run.by_category ? "分類別" : "拡張子別") + "</h2>\n";
  out += RowTable(table, run.by_category);
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace kestrum
