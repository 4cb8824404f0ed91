#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/result_order.h"
#include "scan/file_system.h"
#include "scan/tally.h"
#include "scan/walk_host.h"
#include "scan/walk_source.h"
#include "session/pump_throttle.h"
#include "session/run_record.h"

namespace kestrum {

// What a run needs from its window. No toolkit types: the Qt window and the Win32 window each
// implement it, tests implement it with a fake. Texts are UTF-8; lines inside a text are joined
// by CR LF.
class ScanView {
 public:
  virtual ~ScanView() = default;
  virtual void SetRunCaption(std::string_view caption) = 0;  // the run button
  virtual void SetStatusText(std::string_view text) = 0;     // the status label
  // The status label's tooltip: why the run lists folders although it looked for a volume's
  // table; empty for none.
  virtual void SetStatusTip(std::string_view tip) = 0;
  virtual void ShowTableLines(std::vector<std::string> lines) = 0;  // replaces the result list
  virtual void PutOnClipboard(std::string_view text) = 0;  // plain text, replaces what is there
  virtual int SubdirsWanted() = 0;        // the check box: 1 ticked, 0 clear, 2 grayed
  virtual SortMode ChosenSortMode() = 0;  // the sort list's selection
  virtual std::string
  ChosenDirectory() = 0;                  // the directory list's path, as the platform spells it
  virtual void HandlePendingInput() = 0;  // runs the handlers of input waiting now, then returns
  virtual void CloseWindow() = 0;         // the window goes, and with it the tool
  virtual void ShowMessage(std::string_view text) = 0;  // a message box; returns once it is closed
};

inline constexpr std::string_view kRunCaption = "計算";
inline constexpr std::string_view kStopCaption = "探索中・・・";
// The least time between two turns of a window's event loop during a walk.
inline constexpr std::chrono::milliseconds kPumpInterval{20};

// One window's runs: the tally, the run's states, the pump's throttle, and what the buttons do.
// A window's handlers are one-line calls into it.
class ScanSession final : private WalkHost {
 public:
  enum class State { kIdle, kRunning, kStopRequested };

  // Every run asks `chooser` what it walks.
  ScanSession(ScanView& view, WalkSourceChooser& chooser, SessionClock& clock = SteadyClock());
  // Every run walks the listing `fs`.
  ScanSession(ScanView& view, FileSystem& fs, SessionClock& clock = SteadyClock());
  ScanSession(const ScanSession&) = delete;
  ScanSession& operator=(const ScanSession&) = delete;
  ~ScanSession() override;

  // The buttons. Memory that runs out in any of them is told in a message box; a run then ends
  // as a stopped one, keeping what it counted.
  void RunOrStop();      // the run button: starts a run when idle, else asks the walk to stop
  void SortAndShow();    // the sort button
  void Copy(int index);  // the copy buttons: 0 the table, 1 TAB-separated text
  // The close box. True when the window may close now; during a run it asks the walk to stop,
  // and the view's CloseWindow follows once the walk has unwound.
  bool CloseRequested();

  State state() const { return state_; }
  const Tally& tally() const { return tally_; }

  // For the result list's extra views, which both windows open on request.
  const ShownTable& shown() const { return shown_; }
  // The last finished run's record; none before the first run ends and while a run lasts,
  // when the list may show rows that no finished run made.
  const RunRecord* last_run() const { return state_ == State::kIdle ? last_run_.get() : nullptr; }
  std::string RowTipAt(std::size_t line) const { return RowTip(shown_, line); }
  std::optional<ListReport> FileListAt(std::size_t line) const;
  std::optional<ListReport> SkippedItems() const;
  // When the extras may open, which both windows' menus and labels follow: the file list on a
  // line that shows a row, the skipped list (from the menu or a click on the status label) after
  // a finished run that skipped something, which the label then counts.
  bool CanListFilesAt(std::size_t line) const;
  bool CanListSkipped() const { return last_run() != nullptr && tally_.SkipCount() != 0; }
  // A picture needs a finished run with rows.
  bool CanShowChart() const { return last_run() != nullptr && !shown_.rows.empty(); }
  bool LabelCountsSkipped() const { return CanListSkipped(); }

  // For tests and measurements: the pump's interval, and a hook that runs at every pause of the
  // walk, throttled or not, before pending input is handled.
  void SetPumpInterval(std::chrono::milliseconds interval) { throttle_.SetInterval(interval); }
  void SetPauseHook(std::function<void()> hook) { pause_hook_ = std::move(hook); }
  // For tests: every walk runs its reading threads at the most the file system allows, at once.
  void PinWorkersAtMost() { pin_workers_ = true; }

 private:
  void Run();
  // False when memory ran out; what was counted until then stays.
  bool Walk();
  void ShowResult();
  // Between two chunks of a volume's table: input is handled; false once a stop is asked for.
  bool TableRead();
  // Runs `work`; memory running out in it is told, and nothing else happens.
  template <typename Work>
  bool Guarded(Work work) const;

  // The walk's side.
  bool StopRequested() override { return state_ != State::kRunning; }
  int SubdirsWanted() override { return view_.SubdirsWanted(); }
  void DirectoryEntered(const WalkProgress& progress) override;
  void PumpEvents() override;
  void ItemSkipped(std::string_view path, int error) override;
  // The largest files of each key are noted on the way, for the file list a user may ask for.
  void FileTallied(std::string_view directory, std::string_view name, std::uint64_t size) override;
  void PumpIfDue();

  ScanView& view_;
  std::unique_ptr<WalkSourceChooser> own_chooser_;  // for a session of one listing
  WalkSourceChooser& chooser_;
  Tally tally_;
  State state_ = State::kIdle;
  bool close_after_walk_ = false;
  PumpThrottle throttle_;
  std::function<void()> pause_hook_;
  bool pin_workers_ = false;
  std::unique_ptr<RunRecord> running_;
  std::unique_ptr<RunRecord> last_run_;
  ShownTable shown_;
  std::string progress_path_;
  RunCounts progress_counts_;
  bool progress_pending_ = false;
};

}  // namespace kestrum
