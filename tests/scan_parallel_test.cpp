// Directories read ahead by several threads must give exactly what one thread gives: the same
// rows in the same order, the same files at every pump, the same progress texts and skipped
// items, also when the walk stops or the check box is cleared part-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "environment.h"
#include "open_file_limit.h"
#include "scan/file_system.h"
#include "scan/read_ahead.h"
#include "scan/scan_threads.h"
#include "scan_parallel_trace.h"
#include "temp_tree.h"

namespace kestrum {
namespace {

using namespace trace;
using testing::TempTree;

TEST(ScanParallelTest, EveryThreadCountShowsWhatOneThreadShows) {
  TempTree tree;
  MakeMixedTree(tree);
  const HostActions cases[] = {
      {.name = "walked to the end"},
      {.name = "stopped in the first directory", .stop_at_pump = 3},
      {.name = "stopped in the big directory", .stop_at_pump = 400},
      {.name = "stopped deep in the chain", .stop_at_pump = 900},
      {.name = "stopped near the end", .stop_at_pump = 1200},
      {.name = "box cleared in the big directory", .clear_box_at_pump = 300},
      {.name = "box cleared, then ticked again", .clear_box_at_pump = 820, .tick_box_at_pump = 880},
  };
  for (const HostActions& actions : cases) ExpectEveryThreadCountAgrees(tree.path(), actions, 5);
  // Files are told to the host with their directory below the root, in walk order.
  const Traced walked = WalkWith(16, tree.path());
  const auto told = [&walked](const std::string& event) {
    return std::find(walked.trace.begin(), walked.trace.end(), event) - walked.trace.begin();
  };
  EXPECT_LT(told(testing::Native("file many/d1/g0.e1 1000")),
            told(testing::Native("file many/d2/g0.e2 2000")));
  EXPECT_LT(told("file top. 12"), static_cast<std::ptrdiff_t>(walked.trace.size()));
}

// A directory so large that its listing takes many reads and its ordering pauses in between:
// every pause is pumped, whichever thread lists it.
TEST(ScanParallelTest, HugeDirectoriesPumpTheSameWhoeverListsThem) {
  TempTree tree;
  const std::size_t files = testing::kLargeDirectoryFiles;
  for (std::size_t i = 0; i < files; ++i) tree.File("sub/huge/n" + std::to_string(i) + ".x", 1);
  tree.File("sub/before/a.a", 1);
  tree.File("sub/zafter/z.z", 1);
  ExpectEveryThreadCountAgrees(tree.path(), {.name = "huge read ahead"}, files, 1);
  ExpectEveryThreadCountAgrees(tree.path("sub/huge"), {.name = "huge at the root"}, files, 1);
}

// Read ahead, directories hold descriptors: under a low limit the walk must still see what one
// thread sees, never a directory it could not open for want of one.
TEST(ScanParallelTest, UnderALowDescriptorLimitEveryThreadCountAgrees) {
  TempTree tree;
  for (int d = 0; d < 300; ++d) {
    tree.File("d" + std::to_string(d) + "/sub/f.e" + std::to_string(d % 5), 1);
  }
  Traced alone, shared;
  testing::WithOpenFileLimit(24, [&] {
    alone = WalkWith(1, tree.path());
    shared = WalkWith(16, tree.path());
  });
  EXPECT_EQ(alone.rows.size(), 5u);
  EXPECT_EQ(shared.trace, alone.trace);
}

// Along a chain each folder has one subfolder, which the walk reads itself as soon as it has
// filed its parent: no worker lists a level, however many wait and however slow the walk's own
// listings are. On the way up, only an ancestor with a subfolder left to enter is opened again,
// however many closed ones lie between.
TEST(ScanParallelTest, AChainIsWalkedWithoutHandOversAndReopenedOnlyWhereNeeded) {
  constexpr std::size_t kLevels = DirectoryWalk::kOpenDirectoryBudget * 2;
  const struct {
    const char* name;
    std::vector<std::size_t> side_levels;  // levels with a second subfolder, entered last
  } cases[] = {
      {"a bare chain", {}},
      {"closed ancestors with a folder left", {5, 30, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    std::string level_path = "c";
    for (std::size_t level = 0; level < kLevels; ++level) {
      for (int f = 0; f < 3; ++f) {
        tree.File(level_path + "/f" + std::to_string(f) + ".e" + std::to_string(level % 7), level);
      }
      if (std::find(c.side_levels.begin(), c.side_levels.end(), level) != c.side_levels.end()) {
        tree.File(level_path + "/z/side.s", level);
      }
      level_path += "/d";
    }
    ForcedCounts one, many;
    const Traced alone = WalkPinned(1, tree.path(), &one);
    const Traced shared = WalkPinned(16, tree.path(), &many);
    EXPECT_EQ(shared.rows, alone.rows);
    EXPECT_EQ(shared.trace, alone.trace);
    if (c.side_levels.empty()) {
      EXPECT_EQ(many.worker_listings, 0u);
    }
    // The side folders lie far above the open ones: each is reached by one opening.
    EXPECT_EQ(one.ancestor_openings, c.side_levels.size());
    EXPECT_EQ(many.ancestor_openings, c.side_levels.size());
  }
}

// KESTRUM_THREADS takes exactly what --threads takes; anything else is ignored, and said so.
TEST(ScanThreadsTest, TheEnvironmentTakesWhatTheOptionTakes) {
  const struct {
    const char* value;  // nullptr: unset
    unsigned threads;
    bool warned;
  } cases[] = {
      {nullptr, kDefaultScanThreads, false},
      {"1", 1, false},
      {"64", 64, false},
      {"007", 7, false},
      {"", kDefaultScanThreads, true},
      {"0", kDefaultScanThreads, true},
      {"65", kDefaultScanThreads, true},
      {"-5", kDefaultScanThreads, true},
      {"+5", kDefaultScanThreads, true},
      {" 5", kDefaultScanThreads, true},
      {"5x", kDefaultScanThreads, true},
      {"99999999999999999999", kDefaultScanThreads, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (!testing::SetEnvironment("KESTRUM_THREADS", c.value)) continue;
    EXPECT_EQ(ScanThreads(), c.threads);
    EXPECT_EQ(ScanThreads(3), 3u);  // the option wins
    EXPECT_EQ(!ThreadsEnvironmentWarning().empty(), c.warned);
    EXPECT_EQ(ThreadCountNamed(c.value ? c.value : "").has_value(), !c.warned && c.value);
  }
  testing::SetEnvironment("KESTRUM_THREADS", nullptr);
}

// Events for the worker policy: S a slow opening, F a fast one, s a slow chunk of 32 entries, f a
// fast one (each blocked on the device when slow), W a long wait for a worker, w a short one, R a
// directory found already read.
unsigned WantedAfter(unsigned most, std::string_view events) {
  using std::chrono::microseconds;
  WorkerPolicy policy(most);
  for (const char event : events) {
    switch (event) {
      case 'S':
        policy.OwnWork(microseconds(900), 0);
        break;
      case 'F':
        policy.OwnWork(microseconds(5), 0);
        break;
      case 's':
        policy.OwnWork(microseconds(32 * 300), 32);
        break;
      case 'f':
        policy.OwnWork(microseconds(32 * 2), 32);
        break;
      case 'W':
        policy.Waited(microseconds(3000));
        break;
      case 'w':
        policy.Waited(microseconds(200));
        break;
      case 'R':
        policy.FoundReady();
        break;
    }
  }
  return policy.wanted();
}

TEST(WorkerPolicyTest, SlowOwnWorkGrowsWorkersAndLongRunsOfReadyOnesLetOneGo) {
  const std::string ready_run(WorkerPolicy::kReadyToShrink, 'R');
  struct Case {
    const char* name;
    unsigned most;
    std::string events;
    unsigned wanted;
  };
  const Case cases[] = {
      {"one to start with", 15, "", 1},
      {"no workers at all", 0, "SSSS" + ready_run, 0},
      {"cached work keeps one", 15, "FFFFffffFFff", 1},
      {"one slow step alone does not grow it", 15, "SFSFfSfS", 1},
      {"two in a row grow it fourfold", 64, "SS", 4},
      {"and each one after", 64, "SSS", 16},
      {"up to the most", 15, "SSSSSSS", 15},
      {"a slow chunk counts per entry", 15, "Ss", 4},
      {"a long wait grows it", 64, "WW", 16},
      {"waiting for a cached read does not", 15, "wwwwww", 1},
      {"a long ready run lets one go", 15, "SSS" + ready_run, 14},
      {"a short one does not", 15, "SSS" + ready_run.substr(1), 15},
      {"slow work starts the run again", 15,
       "SSS" + ready_run.substr(1) + "S" + ready_run.substr(1), 15},
      {"never fewer than one", 15, "SS" + ready_run + ready_run + ready_run + ready_run, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WantedAfter(c.most, c.events), c.wanted) << c.name;
  }
}

}  // namespace
}  // namespace kestrum
