// The scan session with a fake window and a fake clock: the run's states, the pump's throttle,
// and what the buttons do during and after a run. Every case runs on one thread and with reading
// threads forced ahead of the walk: the same pauses, texts and results.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "forced_read_ahead.h"
#include "results/result_table.h"
#include "scan/error_text.h"
#include "scan/scan_filter.h"
#include "session/scan_session.h"
#include "session/start_directory.h"
#include "session/window_texts.h"
#include "temp_tree.h"

namespace kestrum {
namespace {

using std::chrono::milliseconds;
using testing::Native;

class FakeClock final : public SessionClock {
 public:
  // Every reading moves time on by `step`; 0 stops time.
  milliseconds step{0};
  std::chrono::steady_clock::time_point now{};
  std::chrono::steady_clock::time_point Now() override {
    now += step;
    return now;
  }
};

class FakeView final : public ScanView {
 public:
  std::vector<std::string> captions;
  std::vector<std::string> statuses;
  std::vector<std::string> lines;
  int tables_shown = 0;
  std::string clipboard;
  int subdirs = 1;
  SortMode sort_mode = SortMode::kNameAscending;
  std::string directory;
  int closes = 0;
  std::vector<std::string> messages;
  std::function<void()> on_input;
  int inputs = 0;
  std::string events;             // S: status text set, I: input handled
  std::vector<std::string> tips;  // the status label's tooltips, as set

  std::string status() const { return statuses.empty() ? "" : statuses.back(); }

  void SetRunCaption(std::string_view caption) override { captions.emplace_back(caption); }
  void SetStatusText(std::string_view text) override {
    statuses.emplace_back(text);
    events += 'S';
  }
  void SetStatusTip(std::string_view tip) override { tips.emplace_back(tip); }
  void ShowTableLines(std::vector<std::string> shown) override {
    lines = std::move(shown);
    ++tables_shown;
  }
  bool throw_on_clipboard = false;  // as when the platform cannot get the memory for the text
  void PutOnClipboard(std::string_view text) override {
    if (throw_on_clipboard) throw std::bad_alloc();
    clipboard = text;
  }
  int SubdirsWanted() override { return subdirs; }
  SortMode ChosenSortMode() override { return sort_mode; }
  std::string ChosenDirectory() override { return directory; }
  void HandlePendingInput() override {
    ++inputs;
    events += 'I';
    if (on_input) on_input();
  }
  void CloseWindow() override { ++closes; }
  void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
};

// Lines as the table lays them out: key, pad, " -- ", count, " -- ", size.
std::string Row(const std::string& key, int pad, const std::string& count,
                const std::string& size) {
  return key + std::string(pad, ' ') + " -- " + std::string(5 - count.size(), ' ') + count +
         " -- " + std::string(14 - size.size(), ' ') + size;
}

const std::string kHeader = "拡張子,ファイル数,ファイルサイズ";
const std::string kRule = "---------------------------------";
const std::string kTsvHeader = "拡張子\tファイル数\tファイルサイズ\r\n";

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const std::string kWholeDat = Row("dat", 3, "1", "7");
const std::string kWholeJpeg = Row("jpeg", 2, "2", "3,048,576");
const std::string kWholeTxt = Row("txt", 3, "4", "1,019");
const std::string kWholeNone = Row("なし", 2, "1", "0");
const std::string kWholeTotal = Row("合計", 2, "8", "3,049,602");
const std::string kWholeCounts = "ディレクトリ数:4 ファイル数:8 ファイルサイズ:3,049,602";
const std::string kRootJpeg = Row("jpeg", 2, "1", "1,048,576");
const std::string kRootTxt = Row("txt", 3, "2", "1,003");
const std::string kRootNone = Row("なし", 2, "1", "0");
const std::string kRootTotal = Row("合計", 2, "4", "1,049,579");
const std::string kRootCounts = "ディレクトリ数:1 ファイル数:4 ファイルサイズ:1,049,579";
const std::vector<std::string> kRootLines = {kHeader,   kRule, kRootJpeg, kRootTxt,
                                             kRootNone, kRule, kRootTotal};

// The tree, in the byte order the walk lists it, with the walk's pauses (one per entry):
//   A.TXT 3, b.txt 1000, c.jpeg 1048576, noext 0, sub/, zz/            (root: pauses 1-6)
//   sub/: d.txt 5, deep/, 写真.JPEG 2000000                            (pauses 7-9)
//   sub/deep/: f.txt 11                                                (pause 10)
//   zz/: e.dat 7                                                       (pause 11)
// and hidden entries that are never seen.
class SessionTest : public ::testing::TestWithParam<unsigned> {
 protected:
  SessionTest() {
    if (threads() > 1) session_.PinWorkersAtMost();
  }
  unsigned threads() const { return GetParam(); }
  bool read_ahead() const { return threads() > 1; }

  void SetUp() override {
    for (const auto& [name, size] : std::map<std::string, std::uint64_t>{{"A.TXT", 3},
                                                                         {"b.txt", 1000},
                                                                         {"c.jpeg", 1048576},
                                                                         {"noext", 0},
                                                                         {"sub/d.txt", 5},
                                                                         {"sub/写真.JPEG", 2000000},
                                                                         {"sub/deep/f.txt", 11},
                                                                         {"zz/e.dat", 7},
                                                                         {".hidden/x.txt", 1},
                                                                         {".g.txt", 1}}) {
      tree_.File(name, size);
    }
    view_.directory = tree_.path();
    clock_.step = milliseconds(1000);  // every pause is due unless a test says otherwise
    session_.SetPauseHook([this] { ++pauses_; });
    view_.on_input = [this] {
      if (auto action = actions_.find(pauses_); action != actions_.end()) {
        auto run = std::move(action->second);
        actions_.erase(action);
        run();
      }
    };
  }

  // Runs `action` as pending input at the walk's pause number `pause` (1 = after the first entry).
  void AtPause(int pause, std::function<void()> action) { actions_[pause] = std::move(action); }
  std::string Copied(int index) {
    view_.clipboard.clear();
    session_.Copy(index);
    return view_.clipboard;
  }

  testing::TempTree tree_;
  FakeView view_;
  FakeClock clock_;
  std::unique_ptr<FileSystem> platform_ = MakePlatformFileSystem(1);
  // With more than one thread, workers read ahead of the walk at once, whatever the load.
  testing::ForcedReadAheadFileSystem fs_{*platform_, threads()};
  ScanSession session_{view_, fs_, clock_};
  std::map<int, std::function<void()>> actions_;
  int pauses_ = 0;
};

TEST_P(SessionTest, RunShowsProgressThenSummaryAndTable) {
  std::map<int, std::string> progress;
  for (int pause : {1, 7, 10, 11}) {
    AtPause(pause, [this, &progress, pause] {
      progress[pause] = view_.status();
      EXPECT_EQ(session_.state(), ScanSession::State::kRunning);
      EXPECT_EQ(view_.captions.back(), "探索中・・・");
    });
  }
  session_.RunOrStop();

  const std::string root = tree_.path();
  EXPECT_EQ(progress[1], "現在探索中:" + root + Native("/") +
                             "\r\nディレクトリ数:1 ファイル数:0 ファイルサイズ:0");
  EXPECT_EQ(progress[7], "現在探索中:" + root + Native("/sub/") +
                             "\r\nディレクトリ数:2 ファイル数:4 ファイルサイズ:1,049,579");
  EXPECT_EQ(progress[10], "現在探索中:" + root + Native("/sub/deep/") +
                              "\r\nディレクトリ数:3 ファイル数:6 ファイルサイズ:3,049,584");
  EXPECT_EQ(progress[11], "現在探索中:" + root + Native("/zz/") +
                              "\r\nディレクトリ数:4 ファイル数:7 ファイルサイズ:3,049,595");
  EXPECT_EQ(pauses_, 11);
  EXPECT_EQ(view_.captions, (std::vector<std::string>{"探索中・・・", "計算"}));
  EXPECT_EQ(view_.status(), "探索終了\r\n" + kWholeCounts);
  EXPECT_EQ(view_.lines, (std::vector<std::string>{kHeader, kRule, kWholeDat, kWholeJpeg, kWholeTxt,
                                                   kWholeNone, kRule, kWholeTotal}));
  EXPECT_EQ(session_.state(), ScanSession::State::kIdle);
  EXPECT_EQ(view_.closes, 0);
  EXPECT_TRUE(view_.messages.empty());
  if (read_ahead()) {
    EXPECT_GT(fs_.WorkerListings(), 0u);
  }
}

TEST_P(SessionTest, NextRunStartsAfreshAndKeepsThePreviousTableInView) {
  session_.RunOrStop();
  const std::vector<std::string> previous = view_.lines;
  std::vector<std::string> seen_during_run;
  AtPause(3, [&] {
    seen_during_run = view_.lines;
    EXPECT_EQ(session_.tally().FileCount(), 3U);  // the new run's counts, not the old ones
  });
  pauses_ = 0;
  session_.RunOrStop();
  EXPECT_EQ(seen_during_run, previous);
  EXPECT_EQ(view_.lines, previous);
  EXPECT_EQ(view_.tables_shown, 2);
  EXPECT_EQ(view_.status(), "探索終了\r\n" + kWholeCounts);
}

TEST_P(SessionTest, SortModesAndSubdirectoriesShapeTableAndCopies) {
  const std::string dat = "dat\t1\t7\r\n", jpeg = "jpeg\t2\t3048576\r\n", txt = "txt\t4\t1019\r\n",
                    none = "なし\t1\t0\r\n";
  struct Case {
    SortMode mode;
    int subdirs;
    std::vector<std::string> rows;
    std::string tsv;
  };
  const Case cases[] = {
      {SortMode::kNameAscending,
       1,
       {kWholeDat, kWholeJpeg, kWholeTxt, kWholeNone},
       dat + jpeg + txt + none},
      {SortMode::kNameDescending,
       1,
       {kWholeNone, kWholeTxt, kWholeJpeg, kWholeDat},
       none + txt + jpeg + dat},
      // Ties keep the order in which the walk met the keys: txt, jpeg, なし, dat.
      {SortMode::kCountAscending,
       1,
       {kWholeNone, kWholeDat, kWholeJpeg, kWholeTxt},
       none + dat + jpeg + txt},
      {SortMode::kCountDescending,
       1,
       {kWholeTxt, kWholeJpeg, kWholeNone, kWholeDat},
       txt + jpeg + none + dat},
      {SortMode::kSizeAscending,
       1,
       {kWholeNone, kWholeDat, kWholeTxt, kWholeJpeg},
       none + dat + txt + jpeg},
      {SortMode::kSizeDescending,
       1,
       {kWholeJpeg, kWholeTxt, kWholeDat, kWholeNone},
       jpeg + txt + dat + none},
      {SortMode::kNameAscending,
       0,
       {kRootJpeg, kRootTxt, kRootNone},
       "jpeg\t1\t1048576\r\ntxt\t2\t1003\r\nなし\t1\t0\r\n"},
      // Grayed enters no subdirectory either.
      {SortMode::kNameAscending,
       2,
       {kRootJpeg, kRootTxt, kRootNone},
       "jpeg\t1\t1048576\r\ntxt\t2\t1003\r\nなし\t1\t0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode) * 10 + c.subdirs);
    view_.sort_mode = c.mode;
    view_.subdirs = c.subdirs;
    session_.RunOrStop();
    std::vector<std::string> lines = {kHeader, kRule};
    lines.insert(lines.end(), c.rows.begin(), c.rows.end());
    lines.push_back(kRule);
    lines.push_back(c.subdirs == 1 ? kWholeTotal : kRootTotal);
    EXPECT_EQ(view_.lines, lines);
    EXPECT_EQ(view_.status(), "探索終了\r\n" + (c.subdirs == 1 ? kWholeCounts : kRootCounts));
    EXPECT_EQ(Copied(0), Joined(lines));
    EXPECT_EQ(Copied(1), kTsvHeader + c.tsv);
    EXPECT_EQ(view_.lines, lines);  // copying changes nothing
  }
}

TEST_P(SessionTest, StopMidDirectoryFinishesThatDirectoryOnly) {
  std::string status_at_stop;
  AtPause(2, [&] {
    session_.RunOrStop();
    EXPECT_EQ(session_.state(), ScanSession::State::kStopRequested);
    status_at_stop = view_.status();
  });
  AtPause(6, [&] { EXPECT_EQ(view_.status(), status_at_stop); });  // no directory entered since
  session_.RunOrStop();
  EXPECT_EQ(pauses_, 6);  // c.jpeg, noext, sub and zz were still listed; sub and zz not entered
  EXPECT_EQ(view_.captions, (std::vector<std::string>{"探索中・・・", "計算"}));
  EXPECT_EQ(view_.status(), "探索中断\r\n" + kRootCounts);
  EXPECT_EQ(view_.lines, kRootLines);
  EXPECT_EQ(session_.state(), ScanSession::State::kIdle);

  // Idle again: the next press starts a whole new run.
  pauses_ = 0;
  session_.RunOrStop();
  EXPECT_EQ(pauses_, 11);
  EXPECT_EQ(view_.status(), "探索終了\r\n" + kWholeCounts);
}

TEST_P(SessionTest, StopInTheLastDirectoryStillSaysInterrupted) {
  AtPause(11, [this] { session_.RunOrStop(); });  // zz, the last directory, has nothing left
  session_.RunOrStop();
  EXPECT_EQ(pauses_, 11);
  EXPECT_EQ(view_.status(), "探索中断\r\n" + kWholeCounts);
}

TEST_P(SessionTest, SecondPressWhileUnwindingDoesNothing) {
  AtPause(1, [this] { session_.RunOrStop(); });
  AtPause(3, [this] {
    session_.RunOrStop();
    EXPECT_EQ(session_.state(), ScanSession::State::kStopRequested);
  });
  session_.RunOrStop();
  EXPECT_EQ(pauses_, 6);  // one walk, stopped in the root
  EXPECT_EQ(view_.captions, (std::vector<std::string>{"探索中・・・", "計算"}));
  EXPECT_EQ(view_.status(), "探索中断\r\n" + kRootCounts);
  EXPECT_EQ(view_.lines, kRootLines);
  EXPECT_EQ(view_.tables_shown, 1);
}

TEST_P(SessionTest, CloseDuringRunStopsThenClosesOnce) {
  struct Case {
    const char* name;
    bool stop_first;
  };
  for (const Case c : {Case{"while running", false}, Case{"after a stop request", true}}) {
    SCOPED_TRACE(c.name);
    view_.closes = 0;
    pauses_ = 0;
    if (c.stop_first) AtPause(1, [this] { session_.RunOrStop(); });
    AtPause(2, [this] {
      EXPECT_FALSE(session_.CloseRequested());
      EXPECT_FALSE(session_.CloseRequested());  // asked twice, still closes once
    });
    AtPause(4, [this] { EXPECT_EQ(view_.closes, 0); });  // not while the walk unwinds
    session_.RunOrStop();
    EXPECT_EQ(pauses_, 6);
    EXPECT_EQ(view_.status(), "探索中断\r\n" + kRootCounts);
    EXPECT_EQ(view_.lines, kRootLines);  // the run ended as any stopped run does
    EXPECT_EQ(view_.closes, 1);
    EXPECT_EQ(session_.state(), ScanSession::State::kIdle);
  }
  EXPECT_TRUE(session_.CloseRequested());  // idle: closes at once
  EXPECT_EQ(view_.closes, 1);              // the window closes itself then
}

TEST_P(SessionTest, SortAndCopyDuringRunUseThePartialTally) {
  std::vector<std::string> shown;
  std::string table, tsv, tsv_late;
  AtPause(2, [&] {
    session_.SortAndShow();
    shown = view_.lines;
    table = Copied(0);
    tsv = Copied(1);
  });
  // Sorting during the walk reorders the rows met so far; later keys follow them.
  AtPause(7, [&] {
    view_.sort_mode = SortMode::kNameDescending;
    session_.SortAndShow();
  });
  AtPause(11, [&] { tsv_late = Copied(1); });
  session_.RunOrStop();

  const std::vector<std::string> partial = {kHeader, kRule, Row("txt", 2, "2", "1,003"), kRule,
                                            Row("合計", 1, "2", "1,003")};
  EXPECT_EQ(shown, partial);
  EXPECT_EQ(table, Joined(partial));
  EXPECT_EQ(tsv, kTsvHeader + "txt\t2\t1003\r\n");
  // At pause 11 (e.dat just counted) the rows stand as sorted at pause 7, then dat.
  EXPECT_EQ(tsv_late,
            kTsvHeader + "なし\t1\t0\r\ntxt\t4\t1019\r\njpeg\t2\t3048576\r\ndat\t1\t7\r\n");
  // The run's end sorts by the selection then: name descending.
  EXPECT_EQ(view_.lines, (std::vector<std::string>{kHeader, kRule, kWholeNone, kWholeTxt,
                                                   kWholeJpeg, kWholeDat, kRule, kWholeTotal}));
  EXPECT_EQ(view_.tables_shown, 3);
}

// The file list of a row: the key's files largest first with their whole paths, and the folder
// that "open" shows for each line.
TEST_P(SessionTest, FileListHoldsTheKeysFilesWithTheirPaths) {
  session_.RunOrStop();
  const std::string root = tree_.path() + Native("/");
  const auto report = session_.FileListAt(4);  // txt, after dat and jpeg
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->summary,
            "拡張子:txt ファイル数:4 (50.00%) ファイルサイズ:1,019 (0.03%) "
            "平均サイズ:255");
  EXPECT_TRUE(report->notes.empty());
  const std::vector<std::pair<std::string, std::string>> files = {{"1000", "b.txt"},
                                                                  {"11", Native("sub/deep/f.txt")},
                                                                  {"5", Native("sub/d.txt")},
                                                                  {"3", "A.TXT"}};
  std::string tsv = "ファイルサイズ\tパス\r\n";
  std::vector<std::string> folders;
  for (const auto& [size, path] : files) {
    tsv += size + "\t" + root + path + "\r\n";
    folders.push_back((root + path).substr(0, (root + path).find_last_of(kPathSeparator) + 1));
  }
  EXPECT_EQ(report->tsv, tsv);
  EXPECT_EQ(report->folders, folders);
  ASSERT_EQ(report->lines.size(), 4u);
  EXPECT_EQ(report->lines[0], "             1,000  " + root + "b.txt");
}

// Both windows enable their extras and answer a click on the status label by these rules; the
// label's rule must agree with what the label says at every moment.
TEST_P(SessionTest, ExtrasOpenOnlyAfterAFinishedRunAndTheLabelOnlyWhenItCountsSkipped) {
  struct Moment {
    std::string name;
    bool files_on_first_row;
    bool skipped_list;
    bool label;
  };
  std::vector<std::pair<Moment, Moment>> seen;  // expected, found
  const auto look = [&](const Moment& expected) {
    seen.push_back({expected,
                    {expected.name, session_.CanListFilesAt(2), session_.CanListSkipped(),
                     session_.LabelCountsSkipped()}});
    EXPECT_EQ(session_.LabelCountsSkipped(),
              view_.status().find("読み取れなかった項目") != std::string::npos)
        << expected.name << ": " << view_.status();
  };

  look({"before any run", false, false, false});
  session_.RunOrStop();
  look({"after a clean run", true, false, false});
  for (std::size_t line : {0, 1, 6, 7, 8}) {  // header, rules, total, past the end
    EXPECT_FALSE(session_.CanListFilesAt(line)) << line;
  }
  // zz/ cannot be listed whole: the run counts it as skipped.
  fs_.fail_listing = {"zz"};
  AtPause(2, [&] { look({"during a run", false, false, false}); });
  pauses_ = 0;
  session_.RunOrStop();
  look({"after a run that skipped an item", true, true, true});
  fs_.fail_listing.clear();
  AtPause(1, [&] {
    look({"while the next run lasts", false, false, false});
    session_.RunOrStop();
  });
  pauses_ = 0;
  session_.RunOrStop();
  look({"after a stopped run without skips", true, false, false});

  for (const auto& [expected, found] : seen) {
    EXPECT_EQ(found.files_on_first_row, expected.files_on_first_row) << expected.name;
    EXPECT_EQ(found.skipped_list, expected.skipped_list) << expected.name;
    EXPECT_EQ(found.label, expected.label) << expected.name;
  }
}

// Listings that pause and fail: a worker's pauses reach the window as the walk's own would, and
// its error as a skipped item; the run is the one that one thread gives.
TEST_P(SessionTest, ListingsThatPauseOrFailShowAsOnOneThread) {
  fs_.slow_listing = {"sub"};
  fs_.slow_pauses = 3;
  fs_.slow_pause = std::chrono::milliseconds(1);
  fs_.fail_listing = {"zz"};
  // With workers, the walk waits in the root until one has begun listing sub.
  AtPause(1, [this] {
    for (int spins = 0; read_ahead() && !fs_.SlowListingStartedOnWorker() && spins < 1000000;
         ++spins) {
      std::this_thread::yield();
    }
  });
  session_.RunOrStop();
  EXPECT_EQ(fs_.SlowListingStartedOnWorker(), read_ahead());
  EXPECT_EQ(pauses_, 11 + 3);
  EXPECT_EQ(view_.status(), "探索終了 読み取れなかった項目:1\r\n" + kWholeCounts);
  const auto skipped = session_.SkippedItems();
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(skipped->lines,
            (std::vector<std::string>{tree_.path() + Native("/zz") + "  " + ErrorText(EIO)}));
  EXPECT_EQ(view_.lines, (std::vector<std::string>{kHeader, kRule, kWholeDat, kWholeJpeg, kWholeTxt,
                                                   kWholeNone, kRule, kWholeTotal}));
}

// A stop while a worker lists a folder ahead that would take 100 s: the run ends at once, the
// worker leaves the listing between two reads, and the result is that of one thread.
TEST_P(SessionTest, AStopLeavesAListingReadAhead) {
  fs_.slow_listing = {"zz"};
  fs_.slow_pauses = 100000;
  fs_.slow_pause = std::chrono::milliseconds(1);
  AtPause(2, [this] {
    for (int spins = 0; read_ahead() && !fs_.SlowListingStartedOnWorker() && spins < 1000000;
         ++spins) {
      std::this_thread::yield();
    }
    session_.RunOrStop();
  });
  const auto start = std::chrono::steady_clock::now();
  session_.RunOrStop();
  const auto took = std::chrono::steady_clock::now() - start;
  std::printf("%u threads: the stopped run ended in %.1f ms\n", threads(),
              std::chrono::duration<double, std::milli>(took).count());
  if (read_ahead()) {
    EXPECT_TRUE(fs_.SlowListingStartedOnWorker());
    EXPECT_GE(fs_.ListingsCut(), 1u);
  }
  EXPECT_EQ(pauses_, 6);
  EXPECT_EQ(view_.status(), "探索中断\r\n" + kRootCounts);
  EXPECT_EQ(view_.lines, kRootLines);
}

// Memory that runs out during a run (opening a directory, or in a handler the pump runs) ends it
// as a stopped run that keeps what it counted, and a message says so; in a button's work, the
// message alone. The next run is whole.
TEST_P(SessionTest, OutOfMemoryIsToldAndWhatWasCountedStays) {
  const auto exhausted = [] { throw std::bad_alloc(); };
  const std::vector<std::string> partial = {kHeader,
                                            kRule,
                                            kRootJpeg,
                                            Row("txt", 3, "3", "1,008"),
                                            kRootNone,
                                            kRule,
                                            Row("合計", 2, "5", "1,049,584")};
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string status;
    std::vector<std::string> lines;
    std::size_t txt_files_listed;
  };
  const Case cases[] = {
      {"opening a directory", [this] { fs_.exhaust_open = {"sub"}; }, "探索中断\r\n" + kRootCounts,
       kRootLines, 2},
      {"in a handler", [&] { AtPause(7, exhausted); },
       "探索中断\r\nディレクトリ数:2 ファイル数:5 ファイルサイズ:1,049,584", partial, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_.messages.clear();
    pauses_ = 0;
    c.arrange();
    session_.RunOrStop();
    fs_.exhaust_open.clear();
    EXPECT_EQ(view_.messages, (std::vector<std::string>{std::string(kRunOutOfMemoryMessage)}));
    EXPECT_EQ(view_.status(), c.status);
    EXPECT_EQ(view_.lines, c.lines);
    EXPECT_EQ(view_.captions.back(), "計算");
    EXPECT_EQ(session_.state(), ScanSession::State::kIdle);
    const auto files = session_.FileListAt(3);  // txt
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->lines.size(), c.txt_files_listed);
    EXPECT_EQ(files->notes.front(), "探索が中断されたため、一覧は途中までです。");

    view_.messages.clear();
    session_.RunOrStop();
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_EQ(view_.status(), "探索終了\r\n" + kWholeCounts);
  }

  // A copy that runs out of memory: the message, and the table stays as it was.
  view_.messages.clear();
  view_.clipboard = "before";
  view_.throw_on_clipboard = true;
  session_.Copy(1);
  EXPECT_EQ(view_.messages, (std::vector<std::string>{std::string(kOutOfMemoryMessage)}));
  EXPECT_EQ(view_.clipboard, "before");
  EXPECT_EQ(view_.status(), "探索終了\r\n" + kWholeCounts);
}

TEST_P(SessionTest, RootIsTheChosenDirectoryCleaned) {
  // A doubled separator and a "." step lead to the same directory and show as it.
  view_.directory = tree_.path() + "//./sub/";
  AtPause(1, [this] {
    EXPECT_EQ(view_.status(), "現在探索中:" + tree_.path() + Native("/sub/") +
                                  "\r\nディレクトリ数:1 ファイル数:0 ファイルサイズ:0");
  });
  session_.RunOrStop();
  EXPECT_EQ(view_.status(), "探索終了\r\nディレクトリ数:2 ファイル数:3 ファイルサイズ:2,000,016");
}

// What a run walks is chosen at its start: a fake chooser that "reads a table" of `chunks` chunks
// (calling the progress after each), then gives `fs` opened at the root plus `below`, and says
// `reason` why the listing serves.
class FakeChooser final : public WalkSourceChooser {
 public:
  explicit FakeChooser(FileSystem& fs) : fs_(fs) {}
  int chunks = 0;
  int chunks_read = 0;
  std::string below;
  std::string reason;
  std::vector<std::string> roots;  // every run's shown root, as asked

  WalkSource Choose(const RootPath& root, const MftProgress& progress) override {
    roots.push_back(root.shown);
    for (chunks_read = 0; chunks_read < chunks;)
      if (!progress(static_cast<std::uint64_t>(++chunks_read), chunks)) break;
    return WalkSource{&fs_, root.open + below, reason, nullptr, nullptr};
  }

 private:
  FileSystem& fs_;
};

class SessionChooserTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    chosen_.SetPauseHook([this] { ++pauses_; });
    if (read_ahead()) chosen_.PinWorkersAtMost();
  }
  FakeChooser chooser_{fs_};
  ScanSession chosen_{view_, chooser_, clock_};
};

TEST_P(SessionChooserTest, EveryRunAsksAndItsReasonBecomesTheLabelsTooltip) {
  const struct {
    std::string reason;
    std::string tip;
  } runs[] = {
      {"not run as administrator",
       "listing folders, the Master File Table is not read: not run as administrator"},
      {"", ""},
      {"record 41: marked bad",
       "listing folders, the Master File Table is not read: record 41: "
       "marked bad"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.reason);
    chooser_.reason = run.reason;
    view_.tips.clear();
    chosen_.RunOrStop();
    // Cleared as the run starts, then the run's own reason: the label's texts stay as designed.
    EXPECT_EQ(view_.tips.front(), "");
    EXPECT_EQ(view_.tips.back(), run.tip);
    EXPECT_EQ(view_.status(), "探索終了\r\n" + kWholeCounts);
  }
  EXPECT_EQ(chooser_.roots, std::vector<std::string>(3, tree_.path() + Native("/")));
}

// A table opens the folder by its path inside the volume, while every text shows the chosen one.
TEST_P(SessionChooserTest, WalksWhatTheChooserOpensUnderTheChosenRoot) {
  chooser_.below = Native("/sub");
  AtPause(1, [this] {
    EXPECT_EQ(view_.status(), "現在探索中:" + tree_.path() + Native("/") +
                                  "\r\nディレクトリ数:1 ファイル数:0 ファイルサイズ:0");
  });
  chosen_.RunOrStop();
  EXPECT_EQ(view_.status(), "探索終了\r\nディレクトリ数:2 ファイル数:3 ファイルサイズ:2,000,016");
  ASSERT_NE(chosen_.last_run(), nullptr);
  EXPECT_EQ(chosen_.last_run()->root, tree_.path() + Native("/"));  // the file list's paths
}

// Between two chunks of a table the window's input is handled: a stop or a close ends the read
// at the next chunk, and the run ends stopped with nothing counted.
TEST_P(SessionChooserTest, StopOrCloseDuringTheTableReadEndsTheReadAtOnce) {
  const std::string reading = "現在探索中:" + tree_.path() + Native("/") +
                              "\r\nディレクトリ数:0 ファイル数:0 ファイルサイズ:0";
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "close" : "stop");
    chooser_.chunks = 1000;
    pauses_ = 0;
    view_.closes = 0;
    std::string label_while_reading;
    AtPause(3, [&] {
      label_while_reading = view_.status();
      if (close) {
        EXPECT_FALSE(chosen_.CloseRequested());
      } else {
        chosen_.RunOrStop();
      }
    });
    chosen_.RunOrStop();
    EXPECT_EQ(chooser_.chunks_read, 3);
    EXPECT_EQ(pauses_, 3);  // and the walk returned at once
    EXPECT_EQ(label_while_reading, reading);
    EXPECT_EQ(view_.status(), "探索中断\r\nディレクトリ数:0 ファイル数:0 ファイルサイズ:0");
    EXPECT_EQ(view_.closes, close ? 1 : 0);
    EXPECT_EQ(chosen_.state(), ScanSession::State::kIdle);
  }
  // Not stopped, the read goes to its end and the walk follows.
  pauses_ = 0;
  chooser_.chunks = 5;
  chosen_.RunOrStop();
  EXPECT_EQ(chooser_.chunks_read, 5);
  EXPECT_EQ(pauses_, 5 + 11);
  EXPECT_EQ(view_.status(), "探索終了\r\n" + kWholeCounts);
}

INSTANTIATE_TEST_SUITE_P(Threads, SessionChooserTest, ::testing::Values(1u, 16u),
                         [](const auto& info) {
                           return info.param == 1 ? std::string("OneThread")
                                                  : std::string("ReadAhead");
                         });

// The pump: input is handled at most once per interval, measured from the end of the last turn,
// and the progress text goes into the label only when the pump runs.
TEST_P(SessionTest, PumpRunsAtMostEveryTwentyMilliseconds) {
  struct Case {
    int step_ms;  // clock advance per reading
    const char* events;
  };
  // Readings: two per turn (the check, the end) and one per check that is not due. The walk
  // checks 15 times: 4 directories entered, 11 entries.
  const Case cases[] = {
      {0, "SIS"},  // time stands: only the first check is due
      // Every check is due: the root and its 6 entries, sub and 3, deep and 1, zz and 1.
      {25, "SIIIIIIISIIIISIISIIS"},
      // Every third check is due (1, 4, 7, 10, 13): zz, entered at check 14, never shows.
      {7, "SIIISISIS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step_ms);
    clock_.step = milliseconds(c.step_ms);
    view_.events.clear();
    std::vector<std::chrono::steady_clock::time_point> turns;
    view_.on_input = [&] { turns.push_back(clock_.now); };
    session_.RunOrStop();
    // Every label text but the summary goes in just before a turn of the pump.
    EXPECT_EQ(view_.events, c.events);
    for (std::size_t i = 1; i < turns.size(); ++i) {
      EXPECT_GE(turns[i] - turns[i - 1], kPumpInterval);
    }
    EXPECT_EQ(view_.status(), "探索終了\r\n" + kWholeCounts);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, SessionTest, ::testing::Values(1u, 16u), [](const auto& info) {
  return info.param == 1 ? std::string("OneThread") : std::string("ReadAhead");
});

// The directory list shows no hidden folder: a start in one, or below one, opens on the nearest
// ancestor it shows, and 計算 walks that.
TEST(ShownStartDirectoryTest, AHiddenStepGivesWayToTheNearestShownAncestor) {
  testing::TempTree tree;
  tree.Dir("a/b");
  const std::string hidden = testing::MakeHiddenDirectory(tree.path("a"), "h");
  testing::MakeDirectories(hidden + Native("/c/d"));
  const std::string top_hidden = testing::MakeHiddenDirectory(tree.path(), "t");
  testing::MakeDirectories(top_hidden + Native("/e"));
  const std::string root = tree.path() + kPathSeparator;
  const struct {
    std::string start;
    std::string shown;
  } cases[] = {
      {tree.path("a"), tree.path("a")},
      {tree.path("a/b"), tree.path("a/b")},
      {hidden, tree.path("a")},
      {hidden + Native("/c/d"), tree.path("a")},
      {top_hidden + Native("/e"), root},
      {tree.path("a/gone"), tree.path("a")},
      // Names compare as the file system compares them.
      {tree.path("A/b"), kPlatformPathRules.ignore_case ? tree.path("A/b") : root},
  };
  auto fs = MakePlatformFileSystem();
  for (const auto& c : cases) {
    EXPECT_EQ(ShownStartDirectory(root, c.start, *fs), c.shown) << c.start;
  }
}

TEST(ShownStartDirectoryTest, AsksTheListStepByStepDownFromTheRoot) {
  const std::string root = Native("/r/");
  std::vector<std::string> asked;
  const auto shows = [&asked](const std::string& folder, std::string_view name) {
    asked.push_back(folder + "|" + std::string(name));
    return name != "x";
  };
  EXPECT_EQ(ShownStartDirectory(root, Native("/r/a//x/b/"), shows), Native("/r/a"));
  EXPECT_EQ(asked, (std::vector<std::string>{Native("/r/") + "|a", Native("/r/a") + "|x"}));
  asked.clear();
  EXPECT_EQ(ShownStartDirectory(root, Native("/r/a/b"), shows), Native("/r/a/b"));
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(ShownStartDirectory(root, root, shows), root);
  EXPECT_EQ(ShownStartDirectory(root, Native("/elsewhere/x"), shows), Native("/elsewhere/x"));
}

TEST(PumpThrottleTest, DueOncePerIntervalFromTheEndOfTheLastTurn) {
  FakeClock clock;
  PumpThrottle throttle(milliseconds(20), clock);
  EXPECT_TRUE(throttle.Due());  // the first turn never waits
  throttle.Ran();
  clock.now += milliseconds(19);
  EXPECT_FALSE(throttle.Due());
  clock.now += milliseconds(1);
  EXPECT_TRUE(throttle.Due());
  throttle.Ran();
  EXPECT_FALSE(throttle.Due());
  throttle.Restart();
  EXPECT_TRUE(throttle.Due());
  throttle.SetInterval(milliseconds(0));
  throttle.Ran();
  EXPECT_TRUE(throttle.Due());
}

}  // namespace
}  // namespace kestrum
