#include "session/scan_session.h"

#include <new>

#include "results/result_table.h"
#include "scan/root_path.h"
#include "scan/status_text.h"
#include "scan/walk.h"
#include "session/window_texts.h"
#include "text/unicode.h"

namespace kestrum {

namespace {

class SystemSteadyClock final : public SessionClock {
 public:
  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
};

// A session that only ever lists folders.
class ListingOnly final : public WalkSourceChooser {
 public:
  explicit ListingOnly(FileSystem& fs) : fs_(fs) {}
  WalkSource Choose(const RootPath& root, const MftProgress&) override {
    return WalkSource{&fs_, root.open, {}, nullptr, nullptr};
  }

 private:
  FileSystem& fs_;
};

// The label shows a few rows; the middle of a deep path would only cost copying here and text
// layout at every repaint. Its end, the folder being read, must stay.
constexpr std::size_t kShownPathBytes = 1024;

}  // namespace

SessionClock& SteadyClock() {
  static SystemSteadyClock clock;
  return clock;
}

ScanSession::ScanSession(ScanView& view, WalkSourceChooser& chooser, SessionClock& clock)
    : view_(view), chooser_(chooser), throttle_(kPumpInterval, clock) {}

ScanSession::ScanSession(ScanView& view, FileSystem& fs, SessionClock& clock)
    : view_(view),
      own_chooser_(std::make_unique<ListingOnly>(fs)),
      chooser_(*own_chooser_),
      throttle_(kPumpInterval, clock) {}

ScanSession::~ScanSession() = default;

void ScanSession::RunOrStop() {
  switch (state_) {
    case State::kIdle:
      return Run();
    case State::kRunning:
      state_ = State::kStopRequested;
      return;
    case State::kStopRequested:
      // The stopped walk still unwinds: a run started inside it would share its tally.
      return;
  }
}

void ScanSession::SortAndShow() {
  Guarded([this] {
    SortResult(tally_, view_.ChosenSortMode());
    ShowResult();
  });
}

void ScanSession::Copy(int index) {
  Guarded(
      [this, index] { view_.PutOnClipboard(index == 0 ? TableText(tally_) : TsvText(tally_)); });
}

bool ScanSession::CloseRequested() {
  if (state_ == State::kIdle) return true;
  // The walk holds the thread: stop it, and close once it has unwound.
  state_ = State::kStopRequested;
  close_after_walk_ = true;
  return false;
}

void ScanSession::Run() {
  tally_.ResetTally();
  state_ = State::kRunning;
  view_.SetRunCaption(kStopCaption);
  throttle_.Restart();
  const bool walked = Walk();
  const bool stopped = !walked || state_ == State::kStopRequested;
  if (running_) running_->stopped = stopped;
  last_run_ = std::move(running_);
  progress_pending_ = false;
  view_.SetRunCaption(kRunCaption);
  bool shown = true;
  try {
    view_.SetStatusText(RunSummary(stopped, tally_.SkipCount(), tally_.counts()));
    state_ = State::kIdle;
    SortResult(tally_, view_.ChosenSortMode());
    ShowResult();
  } catch (const std::bad_alloc&) {
    shown = false;
  }
  state_ = State::kIdle;
  if (close_after_walk_) {
    close_after_walk_ = false;
    view_.CloseWindow();
  } else if (!walked || !shown) {
    // Told after the table, which the user keeps.
    view_.ShowMessage(walked ? kOutOfMemoryMessage : kRunOutOfMemoryMessage);
  }
}

bool ScanSession::Walk() {
  try {
    const RootPath root = ResolveRoot(view_.ChosenDirectory());
    running_ = std::make_unique<RunRecord>(root.shown);
    view_.SetStatusTip({});
    // While a volume's table is read, the label shows the root with nothing counted yet.
    progress_path_ = Utf8StartAndEnd(root.shown, kShownPathBytes);
    progress_counts_ = RunCounts{};
    progress_pending_ = true;
    const WalkSource source =
        chooser_.Choose(root, [this](std::uint64_t, std::uint64_t) { return TableRead(); });
    if (!source.listing_reason.empty())
      view_.SetStatusTip(ListingReasonText(source.listing_reason));
    DirectoryWalk walk(tally_, *source.fs, *this);
    if (pin_workers_) walk.PinWorkersAtMost();
    walk.ListFiles(RootPath{source.open, root.shown});
    return true;
  } catch (const std::bad_alloc&) {
    // The walk has unwound and let go of what it held; the tally and the record stay.
    return false;
  }
}

template <typename Work>
bool ScanSession::Guarded(Work work) const {
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
    view_.ShowMessage(kOutOfMemoryMessage);
    return false;
  }
}

bool ScanSession::TableRead() {
  PumpEvents();
  return state_ == State::kRunning;
}

void ScanSession::ShowResult() {
  shown_.rows.assign(tally_.rows().begin(), tally_.rows().end());
  shown_.counts = tally_.counts();
  view_.ShowTableLines(ResultLines(tally_));
}

bool ScanSession::CanListFilesAt(std::size_t line) const {
  return last_run() != nullptr && RowAtLine(shown_, line) != nullptr;
}

std::optional<ListReport> ScanSession::FileListAt(std::size_t line) const {
  if (!CanListFilesAt(line)) return std::nullopt;
  std::optional<ListReport> report;
  Guarded([&] { report = FileListReport(*last_run(), shown_, line); });
  return report;
}

std::optional<ListReport> ScanSession::SkippedItems() const {
  if (!CanListSkipped()) return std::nullopt;
  std::optional<ListReport> report;
  Guarded([&] { report = SkippedReport(*last_run(), tally_.SkipCount()); });
  return report;
}

void ScanSession::DirectoryEntered(const WalkProgress& progress) {
  progress_path_ = Utf8StartAndEnd(progress.working_path, kShownPathBytes);
  progress_counts_ = progress.counts;
  progress_pending_ = true;
  if (running_) {
    const std::string_view path = progress.working_path;
    running_->files.DirectoryEntered(path.substr(std::min(running_->root.size(), path.size())));
  }
  // A tree of empty folders has no entries to pause at; stay responsive there too.
  PumpIfDue();
}

void ScanSession::PumpEvents() {
  if (pause_hook_) pause_hook_();
  PumpIfDue();
}

void ScanSession::ItemSkipped(std::string_view path, int error) {
  // The tally counts what could not be read; the record keeps which, for the skipped list.
  if (running_) running_->AddSkipped(path, error);
}

void ScanSession::FileTallied(std::string_view directory, std::string_view name,
                              std::uint64_t size) {
  if (running_) running_->files.FileCounted(directory, name, size);
}

void ScanSession::PumpIfDue() {
  if (!throttle_.Due()) return;
  if (progress_pending_) {
    view_.SetStatusText(ProgressText(progress_path_, progress_counts_));
    progress_pending_ = false;
  }
  view_.HandlePendingInput();
  throttle_.Ran();
}

}  // namespace kestrum
