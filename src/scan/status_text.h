#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scan/run_counts.h"

namespace kestrum {

inline constexpr std::string_view kStatusFinished = "探索終了";
inline constexpr std::string_view kStatusStopped = "探索中断";
// What a summary calls the items that could not be read.
inline constexpr std::string_view kSkippedItemsWord = "読み取れなかった項目";

// "ディレクトリ数:… ファイル数:… ファイルサイズ:…", the second line of both status texts.
std::string CountsLine(const RunCounts& counts);

// The label while a directory is walked; `working_path` ends in the separator.
std::string ProgressText(std::string_view working_path, const RunCounts& counts);

// The label after a run. Skipped items, if any, follow the status word.
std::string RunSummary(bool stopped, std::uint64_t skipped, const RunCounts& counts);

// "除外した項目:N", told after the summary when the user left paths out.
std::string ExcludedLine(std::uint64_t excluded);

// One terminal line of at most `max_columns` columns: counts, then as much of the path's end as
// fits. A line that wrapped could not be taken back by a carriage return.
std::string TerminalProgressLine(const RunCounts& counts, std::string_view path,
                                 std::size_t max_columns);

// Columns that a text takes on a terminal: two for an East Asian wide or fullwidth character,
// one for any other.
std::size_t TerminalWidth(std::string_view text);

// One line of a terminal, drawn again in place. Where the terminal acts on escape sequences a draw
// clears the rest of the line; where it does not (a Windows console without virtual terminal
// processing, a dumb terminal) spaces cover what the line drawn before left, and no escape is
// written.
class TerminalLine {
 public:
  explicit TerminalLine(bool escapes) : escapes_(escapes) {}

  // The bytes that put `text` in place of what the line shows.
  std::string Draw(std::string_view text);
  // The bytes that leave the line empty, the cursor at its start; none when nothing is shown.
  std::string Clear();

 private:
  bool escapes_;
  std::size_t shown_columns_ = 0;  // of the last text drawn
};

}  // namespace kestrum
