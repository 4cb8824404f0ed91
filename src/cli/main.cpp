// kestrum-cli: the same walk and texts as the window, for scripts and servers.
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "chart/html_report.h"
#include "cli/cli_options.h"
#include "cli/interrupt.h"
#include "cli/read_file.h"
#include "cli/std_streams.h"
#include "kestrum_version.h"
#include "results/category.h"
#include "results/file_list.h"
#include "results/result_compare.h"
#include "results/result_json.h"
#include "results/result_order.h"
#include "results/result_table.h"
#include "scan/error_text.h"
#include "scan/file_system.h"
#include "scan/ntfs/ntfs_file_system.h"
#include "scan/root_path.h"
#include "scan/scan_filter.h"
#include "scan/scan_threads.h"
#include "scan/status_text.h"
#include "scan/tally.h"
#include "scan/walk.h"
#include "scan/walk_source.h"
#include "session/pump_throttle.h"
#include "text/byte_order_mark.h"
#include "text/number_text.h"
#include "text/text_encoding.h"
#include "text/unicode.h"

namespace kestrum {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitSkipped = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotWritten = 3;
constexpr int kExitOutOfMemory = 4;
constexpr int kExitInterrupted = 130;

// What the run is doing, for the one line that says what could not be done when memory runs out.
const char* g_doing = "start";

// Standard error is where a failure would be told: when it fails itself, nothing is left to do.
void WriteErr(std::string_view text) { WriteAll(StdStream::kErr, text); }

// The result is what the caller asked for: when it does not arrive whole, the exit code says so.
bool WriteResult(std::string_view text) {
  const int error = WriteAll(StdStream::kOut, text);
  if (error == 0) return true;
  WriteErr(std::string("kestrum-cli: cannot write the result: ") + ErrorText(error) + "\n");
  return false;
}

// The progress line stays within the narrowest usual terminal, one column short of its edge so
// that the cursor never wraps: a wrapped line could not be taken back.
constexpr std::size_t kProgressColumns = 79;

class CliHost final : public WalkHost {
 public:
  CliHost(const Tally& tally, bool subdirectories, bool show_progress)
      : tally_(tally),
        subdirectories_(subdirectories),
        show_progress_(show_progress),
        line_(TerminalTakesEscapes(StdStream::kErr)) {}

  bool StopRequested() override { return InterruptRequested(); }
  int SubdirsWanted() override { return subdirectories_ ? 1 : 0; }

  void DirectoryEntered(const WalkProgress& progress) override {
    progress_ = progress;
    if (show_progress_) RefreshProgress();
  }

  void PumpEvents() override {
    if (show_progress_) RefreshProgress();
  }

  void ItemSkipped(std::string_view path, int error) override {
    ClearProgress();
    std::string line =
        "kestrum-cli: cannot read " + ShownText(path) + ": " + ErrorText(error) + "\n";
    WriteErr(line);
  }

  void FileTallied(std::string_view directory, std::string_view name, std::uint64_t size) override {
    if (files_) files_->FileCounted(directory, name, size);
  }

  // --files: the key's files, noted as they are tallied.
  void NoteFilesIn(KeyFiles* files) { files_ = files; }

  // The line while the volume's Master File Table is read, before any folder is walked.
  void ShowTableProgress(std::uint64_t read, std::uint64_t total) {
    if (!show_progress_ || (progress_shown_ && !throttle_.Due())) return;
    throttle_.Ran();
    const std::uint64_t percent = total == 0 ? 100 : read / (total / 100 + 1);
    WriteErr(line_.Draw("$MFT " + std::to_string(std::min<std::uint64_t>(percent, 100)) + "% " +
                        SizeText(read) + " / " + SizeText(total) + " バイト"));
    progress_shown_ = true;
  }

  void ClearProgress() {
    if (progress_shown_) WriteErr(line_.Clear());
    progress_shown_ = false;
  }

 private:
  void RefreshProgress() {
    if (progress_shown_ && !throttle_.Due()) return;
    throttle_.Ran();
    RunCounts live = tally_.counts();
    live.directories = progress_.counts.directories;
    WriteErr(line_.Draw(TerminalProgressLine(live, progress_.working_path, kProgressColumns)));
    progress_shown_ = true;
  }

  const Tally& tally_;
  bool subdirectories_;
  bool show_progress_;
  KeyFiles* files_ = nullptr;
  bool progress_shown_ = false;
  TerminalLine line_;
  // A terminal line redrawn more often than this only flickers.
  PumpThrottle throttle_{std::chrono::milliseconds(100)};
  WalkProgress progress_;
};

// Table and TAB-separated text for people and the programs they read it with: where bytes go,
// in the encoding they read (the console's code page on Windows) unless one is named. JSON and
// HTML are UTF-8 whatever the encoding, as their formats require.
class TextResult {
 public:
  explicit TextResult(const CliOptions& options)
      : encoding_(options.encoding ? *options.encoding : DefaultOutputEncoding()) {}

  bool Write(std::string_view text) {
    if (TakesText(StdStream::kOut)) return WriteResult(text);
    EncodedText encoded = EncodeText(text, encoding_);
    replaced_ += encoded.replaced;
    return WriteResult(encoded.bytes);
  }

  // Told once, after the summary: the output holds "?" where the encoding lacked a character.
  std::string ReplacedLine() const {
    if (replaced_ == 0) return {};
    return "kestrum-cli: " + std::to_string(replaced_) + " character" +
           (replaced_ == 1 ? "" : "s") + " that " + encoding_.Name() +
           " lacks written as ? (--encoding utf-8 keeps every one)\n";
  }

 private:
  const TextEncoding& encoding_;
  std::uint64_t replaced_ = 0;
};

bool IsText(OutputFormat format) {
  return format == OutputFormat::kTable || format == OutputFormat::kTsv;
}

std::string WithLineEnds(std::string text, bool crlf) {
  if (!crlf) return text;
  std::string converted;
  converted.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

// The walk's tally by extension, and the rows the output shows: the same tally, or the one
// regrouped by category; both sorted as asked.
struct Rows {
  const Tally& by_extension;
  const Tally& shown;
};

std::string Output(Rows rows, const CliOptions& options, const std::string& root, bool stopped) {
  const std::string line_end = options.crlf ? "\r\n" : "\n";
  switch (options.format) {
    case OutputFormat::kTable:
      return TableText(rows.shown, line_end);
    case OutputFormat::kTsv:
      return TsvText(rows.shown, line_end);
    case OutputFormat::kJson:
      return WithLineEnds(JsonText(rows.shown, root, stopped, std::nullopt, options.by_category),
                          options.crlf);
    case OutputFormat::kHtml:
      return WithLineEnds(
          HtmlReport(rows.by_extension, rows.shown, {root, stopped, options.by_category}),
          options.crlf);
  }
  return {};
}

// A saved run compared category by category, as the run it is compared with.
SavedRun SavedRunByCategory(const SavedRun& run) {
  Tally saved;
  for (const TallyRow& row : run.rows) saved.AddToKey(row.key, row.count, row.size);
  const Tally grouped = CategoryTally(saved);
  return SavedRun{{grouped.rows().begin(), grouped.rows().end()}};
}

// What the options other than the table's ask for, beside the walk itself.
struct Extras {
  std::unique_ptr<KeyFiles> files;
  std::optional<SavedRun> before;
  std::uint64_t excluded = 0;
};

std::optional<SavedRun> ReadSavedRun(const std::string& path, std::string& error) {
  std::string text;
  const auto go_on = [](std::string_view read) {
    return read.size() <= kMostSavedRunBytes && MayStartJson(read);
  };
  if (const int read_error = ReadWholeFile(path, text, go_on); read_error != 0) {
    error = ShownText(path) + ": " + ErrorText(read_error);
    return std::nullopt;
  }
  if (text.size() > kMostSavedRunBytes) {
    error = ShownText(path) + ": larger than " + std::to_string(kMostSavedRunBytes >> 20) +
            " MiB, more than a saved run holds";
    return std::nullopt;
  }
  const auto utf8 = TextAsUtf8(text);
  if (!utf8) {
    error = ShownText(path) + ": UTF-16 text that ends in half a character";
    return std::nullopt;
  }
  std::string why;
  auto run = ParseSavedRun(*utf8, why);
  if (!run) error = ShownText(path) + ": " + why;
  return run;
}

// The summary counts every file, so --files notes its key's files without narrowing the walk.
WalkFilter FilterOf(const CliOptions& options) {
  WalkFilterOptions filter;
  filter.exclude = options.exclude;
  filter.disk_usage = options.disk_usage;
  filter.one_file_system = options.one_file_system;
  return WalkFilter(std::move(filter));
}

std::string ExtrasOutput(const Tally& tally, const CliOptions& options, const Extras& extras,
                         const std::string& root, bool stopped) {
  // `tally` is the rows shown: by category when asked so.
  const std::string line_end = options.crlf ? "\r\n" : "\n";
  if (extras.files) {
    if (options.format == OutputFormat::kJson)
      return WithLineEnds(FileListJson(*extras.files, root, stopped), options.crlf);
    return FileListTsv(extras.files->Largest(), line_end, false);
  }
  if (extras.before) {
    const auto rows = CompareRuns(
        options.by_category ? SavedRunByCategory(*extras.before) : *extras.before, tally);
    if (options.format == OutputFormat::kJson)
      return WithLineEnds(CompareJsonText(rows, options.by_category), options.crlf);
    if (options.format == OutputFormat::kTsv) return CompareTsvText(rows, line_end);
    return CompareTableText(rows, line_end);
  }
  if (options.percent && options.format == OutputFormat::kTable)
    return TableTextWithShares(tally, line_end);
  if (options.percent && options.format == OutputFormat::kTsv)
    return TsvTextWithShares(tally, line_end);
  std::optional<std::uint64_t> excluded;
  if (!options.exclude.empty()) excluded = extras.excluded;
  return WithLineEnds(JsonText(tally, root, stopped, excluded, options.by_category), options.crlf);
}

// The picture is part of the result: a file that cannot be written makes the exit code 3.
bool WriteChart(const std::string& path, const Tally& rows, const CliOptions& options) {
  const int error = WriteWholeFile(path, BarChartSvg(rows, options.by_category));
  if (error == 0) return true;
  WriteErr("kestrum-cli: cannot write " + ShownText(path) + ": " + ErrorText(error) + "\n");
  return false;
}

bool HasExtras(const CliOptions& options) {
  return options.files_key || options.compare_path ||
         (options.percent && options.format != OutputFormat::kHtml) ||
         (!options.exclude.empty() && options.format == OutputFormat::kJson);
}

std::string SummaryForTerminal(const std::string& summary) {
  std::string text = summary;
  if (const auto crlf = text.find("\r\n"); crlf != std::string::npos) text.replace(crlf, 2, "\n");
  return text + "\n";
}

// The table's progress line, and a stop by Ctrl-C.
MftProgress TableProgress(CliHost& host) {
  return [&host](std::uint64_t read, std::uint64_t total) {
    host.ShowTableProgress(read, total);
    return !InterruptRequested();
  };
}

int Run(int argc, char** argv) {
  GuardStandardStreams();
  const std::vector<std::string> arguments = CommandLineArguments(argc, argv);
  const std::vector<std::string_view> args(arguments.begin(), arguments.end());
  std::string error;
  const auto options = ParseCliOptions(args, error);
  if (!options) {
    WriteErr("kestrum-cli: " + error + "\n" + std::string(kCliUsage));
    return kExitUsage;
  }
  if (options->disk_usage && !kListingTellsAllocation && !options->ntfs_source) {
    // Lengths in place of allocated bytes, every link counted: a figure that only looks right.
    WriteErr(
        "kestrum-cli: --disk-usage: this system's listing tells neither the bytes a file "
        "occupies nor its hard links, so disk usage is not counted\n");
    return kExitUsage;
  }
  TextResult text_result(*options);
  if (options->help) return text_result.Write(kCliUsage) ? kExitOk : kExitNotWritten;
  if (options->version) {
    return WriteResult("kestrum-cli " KESTRUM_VERSION "\n") ? kExitOk : kExitNotWritten;
  }

  Tally tally;
  CliHost host(tally, options->subdirectories, IsTerminal(StdStream::kErr));
  InstallInterruptHandler();
  RootPath root;
  WalkSource source;
  std::unique_ptr<FileSystem> listing;
  if (options->ntfs_source) {
    g_doing = "read the volume's Master File Table";
    const std::string why = ReadVolumeTable(*options->ntfs_source, TableProgress(host), source);
    host.ClearProgress();
    if (!why.empty()) {
      WriteErr("kestrum-cli: " + ShownText(*options->ntfs_source) + ": " + why + "\n");
      return kExitUsage;
    }
    root = RootPath{options->directory, NtfsShownRoot(options->directory)};
  } else {
    if (options->threads == 0) {
      if (const std::string warning = ThreadsEnvironmentWarning(); !warning.empty())
        WriteErr("kestrum-cli: " + warning + "\n");
    }
    root = ResolveRoot(options->directory);
    listing = MakePlatformFileSystem(options->threads);
    VolumeTableChooser chooser(*listing, options->use_mft);
    source = chooser.Choose(root, TableProgress(host));
    host.ClearProgress();
    if (!source.listing_reason.empty())
      WriteErr("kestrum-cli: " + ListingReasonText(source.listing_reason) + "\n");
    root.open = source.open;
  }
  FileSystem* fs = source.fs;
  // A read of the table that was stopped leaves nothing to open: the walk returns at once.
  if (!InterruptRequested()) {
    DirHandle probe = kNoHandle;
    if (const int open_error = fs->OpenRoot(root.open, probe); open_error != 0) {
      WriteErr("kestrum-cli: " + ShownText(options->directory) + ": " + ErrorText(open_error) +
               "\n");
      return kExitUsage;
    }
    fs->Close(probe);
  }

  Extras extras;
  if (options->compare_path) {
    g_doing = "read the saved run";
    extras.before = ReadSavedRun(*options->compare_path, error);
    if (!extras.before) {
      WriteErr("kestrum-cli: " + error + "\n");
      return kExitUsage;
    }
  }
  if (options->files_key)
    extras.files = std::make_unique<KeyFiles>(*options->files_key, root.shown, options->top);
  const WalkFilter filter = FilterOf(*options);

  host.NoteFilesIn(extras.files.get());
  {
    g_doing = "walk the directory";
    DirectoryWalk walk(tally, *fs, host, filter);
    walk.ListFiles(root);
    extras.excluded = walk.ExcludedCount();
  }
  host.ClearProgress();
  const bool stopped = InterruptRequested();
  SortResult(tally, options->sort);
  Tally by_category;
  if (options->by_category) {
    by_category = CategoryTally(tally);
    SortResult(by_category, options->sort);
  }
  const Rows rows{tally, options->by_category ? by_category : tally};

  g_doing = "make the result";
  const std::string result = HasExtras(*options)
                                 ? ExtrasOutput(rows.shown, *options, extras, root.shown, stopped)
                                 : Output(rows, *options, root.shown, stopped);
  bool written = IsText(options->format) ? text_result.Write(result) : WriteResult(result);
  if (options->chart_path)
    written = WriteChart(*options->chart_path, rows.shown, *options) && written;
  WriteErr(SummaryForTerminal(RunSummary(stopped, tally.SkipCount(), tally.counts())));
  if (!options->exclude.empty()) WriteErr(ExcludedLine(extras.excluded) + "\n");
  WriteErr(text_result.ReplacedLine());
  if (!written) return kExitNotWritten;
  if (stopped) return kExitInterrupted;
  return tally.SkipCount() != 0 ? kExitSkipped : kExitOk;
}

}  // namespace
}  // namespace kestrum

int main(int argc, char** argv) {
  try {
    return kestrum::Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Nothing more is allocated here: the line is written from fixed texts.
    kestrum::WriteErr("kestrum-cli: out of memory: could not ");
    kestrum::WriteErr(kestrum::g_doing);
    kestrum::WriteErr("\n");
    return kestrum::kExitOutOfMemory;
  }
}
