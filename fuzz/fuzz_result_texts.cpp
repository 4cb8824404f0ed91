// The table and the TAB-separated text of a tally made of arbitrary names: one line per row, no
// control character, columns aligned wherever the key fits its column, cells that a spreadsheet
// takes as text, and exact totals.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "results/result_order.h"
#include "results/result_table.h"
#include "scan/tally.h"
#include "text/display_width.h"
#include "text/number_text.h"
#include "text/unicode.h"

using kestrum::fuzz::Require;

namespace {

// Split always yields at least one part. "a//b" split on "/" gives "a", "", "b", and text ending
// in the separator yields a trailing empty part, which the CR LF checks rely on.
std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + separator.size();
  }
}

bool Clean(std::string_view line) {
  return kestrum::ShownText(line) == line && line.find('\t') == std::string_view::npos;
}

void CheckTable(const kestrum::Tally& tally) {
  const std::string text = kestrum::TableText(tally);
  std::vector<std::string_view> lines = Split(text, "\r\n");
  Require(lines.back().empty(), "the table ends in CR LF");
  lines.pop_back();
  const auto rows = tally.rows();
  // lines[0] is the header and lines[1] the rule, so row i is on line i + 2.
  Require(lines.size() == rows.size() + 4, "header, rule, a line per row, rule, total");
  const int name_width = kestrum::NameWidth(tally);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string_view line = lines[i + 2];
    Require(Clean(line), "a table line holds no control character and valid UTF-8");
    const std::string shown = kestrum::ShownText(rows[i].key);
    Require(line.substr(0, shown.size()) == shown, "a line begins with its key");
    // The count column is at least 5 wide and the size column at least 14.
    const std::size_t count = std::max<std::size_t>(5, kestrum::CountText(rows[i].count).size());
    const std::size_t size = std::max<std::size_t>(14, kestrum::SizeText(rows[i].size).size());
    // For example, name width 10, a key 3 columns wide and a count text of "12" give 10 + 4 + 5 +
    // 4 + 14 = 37 columns. A key wider than the name column pushes the line out by exactly its
    // excess.
    const int expected =
        std::max(name_width, kestrum::DisplayWidth(shown)) + static_cast<int>(4 + count + 4 + size);
    Require(kestrum::DisplayWidth(line) == expected, "columns line up where the key fits");
  }
}

void CheckTsv(const kestrum::Tally& tally) {
  const std::string text = kestrum::TsvText(tally);
  std::vector<std::string_view> lines = Split(text, "\r\n");
  Require(lines.back().empty(), "the text ends in CR LF");
  lines.pop_back();
  const auto rows = tally.rows();
  // Row i of the text is on line i + 1, after the header.
  Require(lines.size() == rows.size() + 1, "a header and a line per row");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::vector<std::string_view> cells = Split(lines[i + 1], "\t");
    Require(cells.size() == 3, "three cells a line");
    Require(Clean(cells[0]), "a key cell holds no control character and valid UTF-8");
    // A key beginning with =, +, - or @ would be taken as a formula by a spreadsheet.
    Require(
        cells[0].empty() || std::string_view("=+-@").find(cells[0][0]) == std::string_view::npos,
        "no cell starts a formula");
    Require(cells[1] == kestrum::PlainDigits(rows[i].count), "the count in plain digits");
    Require(cells[2] == rows[i].size.ToDecimal(), "the exact size");
  }
}

void CheckOrder(const kestrum::Tally& tally, kestrum::SortMode mode) {
  const auto rows = tally.rows();
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& a = rows[i - 1];
    const auto& b = rows[i];
    // Only the count and size orders are checked; every other mode passes unchecked.
    switch (mode) {
      case kestrum::SortMode::kCountAscending:
        Require(a.count <= b.count, "counts ascend");
        break;
      case kestrum::SortMode::kCountDescending:
        Require(a.count >= b.count, "counts descend");
        break;
      case kestrum::SortMode::kSizeAscending:
        Require(a.size <= b.size, "sizes ascend");
        break;
      case kestrum::SortMode::kSizeDescending:
        Require(a.size >= b.size, "sizes descend");
        break;
      default:
        break;
    }
  }
}

}  // namespace

// Input: a sort mode byte, then file names separated by "/", which no name can hold.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Any byte value picks a mode, by wrapping round the mode count.
  const auto mode = kestrum::kSortModes[data[0] % kestrum::kSortModeCount].mode;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  kestrum::Tally tally;
  kestrum::Uint128 total;
  std::uint64_t files = 0;
  for (std::string_view name : Split(input, "/")) {
    // Lengths past 64 bits in sum, so that the exact totals are exercised.
    const std::uint64_t length = name.size() * 0x9E3779B97F4A7C15ULL;
    tally.CheckFile(name, length);
    total += length;
    ++files;
  }
  // Sorting happens before the order and the texts are checked, so those checks see the sorted
  // rows.
  kestrum::SortResult(tally, mode);
  CheckOrder(tally, mode);
  std::uint64_t counted = 0;
  kestrum::Uint128 summed;
  for (const auto& row : tally.rows()) {
    Require(row.count >= 1, "every row holds a file");
    counted += row.count;
    summed += row.size;
  }
  Require(counted == files && tally.FileCount() == files, "every file is counted once");
  Require(summed == total && tally.TotalSize() == total, "sizes add up exactly");
  CheckTable(tally);
  CheckTsv(tally);
  return 0;
}
