#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scan/tally.h"

namespace kestrum {

inline constexpr std::string_view kTableHeader = "拡張子,ファイル数,ファイルサイズ";
inline constexpr std::string_view kTableRule = "---------------------------------";
inline constexpr std::string_view kTotalLabel = "合計";

// Width of the name column: the longest key in UTF-16 code units, plus 2.
int NameWidth(const Tally& tally);

// Header, rule, a line per row in the tally's order, rule, total line.
std::vector<std::string> ResultLines(const Tally& tally);

// Every line followed by `line_end` (CR LF on the clipboard).
std::string TableText(const Tally& tally, std::string_view line_end = "\r\n");
std::string TsvText(const Tally& tally, std::string_view line_end = "\r\n");

// The table and TAB-separated text with two more columns: each row's share of all files and of
// all bytes, in percent.
std::vector<std::string> ResultLinesWithShares(const Tally& tally);
std::string TableTextWithShares(const Tally& tally, std::string_view line_end = "\r\n");
std::string TsvTextWithShares(const Tally& tally, std::string_view line_end = "\r\n");

// One cell of TAB-separated text: control characters shown as U+FFFD, and a leading "'" where a
// spreadsheet would take the text as a formula.
std::string TsvCell(std::string_view text);

}  // namespace kestrum
