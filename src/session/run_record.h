#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "results/file_list.h"
#include "scan/tally.h"

namespace kestrum {

struct SkippedItem {
  std::string path;
  int error = 0;
};

// What a run leaves beside its tally for the result list's extra views: where it started,
// whether it was stopped, the largest files of each key and what could not be read. Bounded, so a
// run of millions of files or of unreadable items costs little more than the tally.
struct RunRecord {
  static constexpr std::size_t kFilesPerKey = 1000;
  static constexpr std::size_t kFilesInAll = 200000;
  static constexpr std::size_t kSkippedKept = 100000;

  explicit RunRecord(std::string root_path) : root(std::move(root_path)) {}

  void AddSkipped(std::string_view path, int error) {
    if (skipped.size() < kSkippedKept) skipped.push_back({std::string(path), error});
  }

  std::string root;  // in working form, ending in the separator
  bool stopped = false;
  LargestFilesByKey files{kFilesPerKey, kFilesInAll};
  std::vector<SkippedItem> skipped;
};

// The rows and totals the result list shows at the moment, in its order.
struct ShownTable {
  std::vector<TallyRow> rows;
  RunCounts counts;
};

// A list for a second window: a line above it, notes, the lines, the text a copy puts on the
// clipboard (TAB-separated, CR LF), and for each line the path it names and the folder that
// "open" shows (Windows' Explorer selects the path in it).
struct ListReport {
  std::string title;
  std::string summary;
  std::vector<std::string> notes;
  std::vector<std::string> lines;
  std::string tsv;
  std::vector<std::string> paths;
  std::vector<std::string> folders;
};

// The tooltip of a row of the shown table; empty for a line that is no row.
std::string RowTip(const ShownTable& shown, std::size_t line);

// The files of the key of the shown table's line `line`, from the run that made the table.
ListReport FileListReport(const RunRecord& run, const ShownTable& shown, std::size_t line);

// What the run could not read: path and reason in the system's words.
ListReport SkippedReport(const RunRecord& run, std::uint64_t skipped_count);

// The key of the shown table's line `line`, or nothing when the line is no row.
const TallyRow* RowAtLine(const ShownTable& shown, std::size_t line);

}  // namespace kestrum
