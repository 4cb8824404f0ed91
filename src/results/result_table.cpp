/*
 * Turns a tally into text in three forms: aligned table lines, those lines joined with a chosen
 * line end, and TAB-separated text, each also available with two percentage columns. TableLine
 * builds one aligned row (padded key, count, size), and WithShares appends the percentages to such
 * a row. ResultLines and ResultLinesWithShares frame the rows with a header, rules and a total
 * line. The TSV forms write raw numbers and have no total line.
 */
#include "results/result_table.h"

#include <algorithm>

#include "text/display_width.h"
#include "text/number_text.h"
#include "text/unicode.h"

namespace kestrum {
namespace {

constexpr std::string_view kSeparator = " -- ";
constexpr int kCountWidth = 5;
constexpr int kSizeWidth = 14;

// A negative pad gives no pad at all.
std::string TableLine(std::string_view key, int name_width, std::uint64_t count, Uint128 size) {
  std::string line;
  line.reserve(key.size() + 48);
  AppendShownText(line, key);
  // The pad is measured by display width, after AppendShownText, so wide characters take up their
  // columns; e.g. name_width 7 and a shown key 4 columns wide gives 3 spaces.
  line.append(static_cast<std::size_t>(std::max(0, name_width - DisplayWidth(line))), ' ');
  line += kSeparator;
  AppendRightAligned(line, CountText(count), kCountWidth);
  line += kSeparator;
  std::string size_text;
  AppendSizeText(size_text, size);
  AppendRightAligned(line, size_text, kSizeWidth);
  return line;
}

// A spreadsheet takes a cell that begins with one of these as a formula.
bool LooksLikeFormula(std::string_view text) {
  // Only the first byte is tested: "-tmp" gets a leading quote, "a=b" does not.
  return !text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos;
}

}  // namespace

int NameWidth(const Tally& tally) {
  std::size_t longest = 0;
  for (const TallyRow& row : tally.rows()) longest = std::max(longest, Utf16Length(row.key));
  // The two extra columns keep the longest key off the separator; e.g. a longest key "jpeg" gives
  // 4 + 2 = 6.
  return static_cast<int>(longest) + 2;
}

std::vector<std::string> ResultLines(const Tally& tally) {
  const int name_width = NameWidth(tally);
  std::vector<std::string> lines;
  // The extra room covers the header, the two rules and the total line.
  lines.reserve(tally.rows().size() + 5);
  lines.emplace_back(kTableHeader);
  lines.emplace_back(kTableRule);
  for (const TallyRow& row : tally.rows()) {
    lines.push_back(TableLine(row.key, name_width, row.count, row.size));
  }
  lines.emplace_back(kTableRule);
  // The total comes from the tally's own FileCount and TotalSize, not from adding up the rows
  // shown here.
  lines.push_back(TableLine(kTotalLabel, name_width, tally.FileCount(), tally.TotalSize()));
  return lines;
}

std::string TableText(const Tally& tally, std::string_view line_end) {
  std::string text;
  for (const std::string& line : ResultLines(tally)) {
    text += line;
    text += line_end;
  }
  return text;
}

std::string TsvText(const Tally& tally, std::string_view line_end) {
  std::string text = "拡張子\tファイル数\tファイルサイズ";
  text += line_end;
  for (const TallyRow& row : tally.rows()) {
    // The formula test runs on the shown text, so the quote goes before exactly what a spreadsheet
    // will read.
    const std::string key = ShownText(row.key);
    if (LooksLikeFormula(key)) text += '\'';
    text += key;
    text += '\t';
    text += PlainDigits(row.count);
    text += '\t';
    text += row.size.ToDecimal();
    text += line_end;
  }
  return text;
}

namespace {

constexpr int kShareWidth = 6;
constexpr std::string_view kSharesHeader =
    "拡張子,ファイル数,ファイルサイズ,ファイル数%,ファイルサイズ%";
constexpr std::string_view kSharesRule = "-----------------------------------------------------";

// Each share is taken against the tally's totals, so the total line always divides its own values
// by themselves.
std::string WithShares(std::string line, std::uint64_t count, Uint128 size, const Tally& tally) {
  line += kSeparator;
  AppendRightAligned(line, PercentText(count, tally.FileCount()), kShareWidth);
  line += kSeparator;
  AppendRightAligned(line, PercentText(size, tally.TotalSize()), kShareWidth);
  return line;
}

}  // namespace

std::string TsvCell(std::string_view text) {
  std::string cell = ShownText(text);
  // Same quoting rule as TsvText's inline loop; both must agree for the two TSV forms to match.
  if (LooksLikeFormula(cell)) cell.insert(cell.begin(), '\'');
  return cell;
}

std::vector<std::string> ResultLinesWithShares(const Tally& tally) {
  const int name_width = NameWidth(tally);
  std::vector<std::string> lines;
  lines.reserve(tally.rows().size() + 5);
  lines.emplace_back(kSharesHeader);
  lines.emplace_back(kSharesRule);
  for (const TallyRow& row : tally.rows()) {
    // Each row is first built as a plain table line, so its columns line up with ResultLines
    // before the shares are added.
    lines.push_back(WithShares(TableLine(row.key, name_width, row.count, row.size), row.count,
                               row.size, tally));
  }
  lines.emplace_back(kSharesRule);
  lines.push_back(
      WithShares(TableLine(kTotalLabel, name_width, tally.FileCount(), tally.TotalSize()),
                 tally.FileCount(), tally.TotalSize(), tally));
  return lines;
}

std::string TableTextWithShares(const Tally& tally, std::string_view line_end) {
  std::string text;
  for (const std::string& line : ResultLinesWithShares(tally)) {
    text += line;
    text += line_end;
  }
  return text;
}

std::string TsvTextWithShares(const Tally& tally, std::string_view line_end) {
  std::string text = "拡張子\tファイル数\tファイルサイズ\tファイル数%\tファイルサイズ%";
  text += line_end;
  for (const TallyRow& row : tally.rows()) {
    text += TsvCell(row.key);
    text += '\t';
    text += PlainDigits(row.count);
    text += '\t';
    text += row.size.ToDecimal();
    text += '\t';
    text += PercentText(row.count, tally.FileCount());
    text += '\t';
    text += PercentText(row.size, tally.TotalSize());
    text += line_end;
  }
  return text;
}

}  // namespace kestrum
