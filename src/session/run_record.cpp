#include "session/run_record.h"

#include "results/result_table.h"
#include "scan/error_text.h"
#include "scan/file_system.h"
#include "scan/status_text.h"
#include "session/window_texts.h"
#include "text/number_text.h"
#include "text/unicode.h"

namespace kestrum {
namespace {

// The table's first two lines are its header and rule.
constexpr std::size_t kLinesBeforeRows = 2;

std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.find_last_of(kPathSeparator);
  return std::string(slash == std::string_view::npos ? path : path.substr(0, slash + 1));
}

}  // namespace

const TallyRow* RowAtLine(const ShownTable& shown, std::size_t line) {
  if (line < kLinesBeforeRows || line - kLinesBeforeRows >= shown.rows.size()) return nullptr;
  return &shown.rows[line - kLinesBeforeRows];
}

std::string RowTip(const ShownTable& shown, std::size_t line) {
  const TallyRow* row = RowAtLine(shown, line);
  return row == nullptr ? std::string() : RowShareText(row->count, row->size, shown.counts);
}

ListReport FileListReport(const RunRecord& run, const ShownTable& shown, std::size_t line) {
  ListReport report;
  const TallyRow* row = RowAtLine(shown, line);
  if (row == nullptr) return report;
  // Titled with its key first, so that several such windows tell themselves apart.
  report.title = ShownText(row->key) + " - " + std::string(kFileListCaption);
  report.summary = FileListSummary(row->key, row->count, row->size, shown.counts);
  std::vector<ListedFile> files = run.files.Largest(row->key);
  for (ListedFile& file : files) file.path.insert(0, run.root);
  if (run.stopped) report.notes.push_back("探索が中断されたため、一覧は途中までです。");
  if (files.size() < row->count) {
    report.notes.push_back("大きい順に " + PlainDigits(files.size()) + " 件を表示しています（全 " +
                           PlainDigits(row->count) + " 件）。");
  }
  report.tsv = FileListTsv(files, "\r\n", true);
  report.lines.reserve(files.size());
  report.paths.reserve(files.size());
  report.folders.reserve(files.size());
  for (const ListedFile& file : files) {
    report.lines.push_back(FileListLine(file));
    report.paths.push_back(file.path);
    report.folders.push_back(FolderOf(file.path));
  }
  return report;
}

ListReport SkippedReport(const RunRecord& run, std::uint64_t skipped_count) {
  ListReport report;
  report.title = kSkippedListCaption;
  report.summary = std::string(kSkippedItemsWord) + ":" + PlainDigits(skipped_count);
  if (run.skipped.size() < skipped_count) {
    report.notes.push_back("最初の " + PlainDigits(run.skipped.size()) + " 件を表示しています。");
  }
  report.tsv = "パス\t理由\r\n";
  for (const SkippedItem& item : run.skipped) {
    const std::string reason = ErrorText(item.error);
    report.lines.push_back(ShownText(item.path) + "  " + reason);
    report.tsv += TsvCell(item.path) + '\t' + TsvCell(reason) + "\r\n";
    report.paths.push_back(item.path);
    report.folders.push_back(FolderOf(item.path));
  }
  return report;
}

}  // namespace kestrum
