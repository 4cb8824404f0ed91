#pragma once
// What the read-ahead tests share: a host that traces everything a walk shows, in order, and
// walks of one tree with several thread counts to compare.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "forced_read_ahead.h"
#include "scan/file_system.h"
#include "scan/status_text.h"
#include "scan/tally.h"
#include "scan/walk.h"
#include "temp_tree.h"

namespace kestrum::trace {

using testing::TempTree;

// Everything the walk shows, in the order it shows it.
class TraceHost : public WalkHost {
 public:
  explicit TraceHost(const Tally& tally) : tally_(tally) {}
  bool StopRequested() override { return stop_; }
  int SubdirsWanted() override { return box_; }
  void DirectoryEntered(const WalkProgress& progress) override {
    trace.push_back(ProgressText(progress.working_path, progress.counts));
  }
  void PumpEvents() override {
    ++pumps_;
    trace.push_back("pump " + std::to_string(tally_.FileCount()) + " " +
                    tally_.TotalSize().ToDecimal() + " " + std::to_string(tally_.rows().size()));
    if (pumps_ == stop_at_pump) stop_ = true;
    if (pumps_ == clear_box_at_pump) box_ = 0;
    if (pumps_ == tick_box_at_pump) box_ = 1;
  }
  void ItemSkipped(std::string_view path, int error) override {
    trace.push_back("skip " + std::string(path) + " " + std::to_string(error));
  }
  void FileTallied(std::string_view directory, std::string_view name, std::uint64_t size) override {
    trace.push_back("file " + std::string(directory) + std::string(name) + " " +
                    std::to_string(size));
  }
  std::vector<std::string> trace;
  std::uint64_t stop_at_pump = 0;
  std::uint64_t clear_box_at_pump = 0;
  std::uint64_t tick_box_at_pump = 0;

 private:
  const Tally& tally_;
  std::uint64_t pumps_ = 0;
  bool stop_ = false;
  int box_ = 1;
};

// What the host does from inside its pumps.
struct HostActions {
  const char* name;
  std::uint64_t stop_at_pump = 0;
  std::uint64_t clear_box_at_pump = 0;
  std::uint64_t tick_box_at_pump = 0;
};

struct Traced {
  std::vector<std::string> trace;
  std::vector<std::string> rows;
};

inline Traced WalkWith(unsigned threads, const std::string& root,
                       const HostActions& actions = {.name = ""}) {
  Tally tally;
  TraceHost host(tally);
  host.stop_at_pump = actions.stop_at_pump;
  host.clear_box_at_pump = actions.clear_box_at_pump;
  host.tick_box_at_pump = actions.tick_box_at_pump;
  auto fs = MakePlatformFileSystem(threads);
  DirectoryWalk(tally, *fs, host).ListFiles(root);
  Traced traced{host.trace, {}};
  for (const TallyRow& row : tally.rows()) {
    traced.rows.push_back(row.key + " " + std::to_string(row.count) + " " + row.size.ToDecimal());
  }
  return traced;
}

// Directories from empty to several batches long, keys met in an order that the row order
// shows, and entries that are listed but never tallied (links and a FIFO; hidden and system
// files on Windows).
inline void MakeMixedTree(const TempTree& tree) {
  const char* extensions[] = {"txt", "JPG", "tar.gz", "", "c", "Md", "x"};
  for (int i = 0; i < 700; ++i) {
    const std::string ext = extensions[(i * 7 + i / 13) % 7];
    tree.File("big/f" + std::to_string(i) + (ext.empty() ? "" : "." + ext),
              static_cast<std::uint64_t>(i) * 4099);
  }
  for (int d = 0; d < 40; ++d) {
    const std::string dir = "many/d" + std::to_string(d) + "/";
    for (int i = 0; i < d % 9; ++i) {
      tree.File(dir + "g" + std::to_string(i) + ".e" + std::to_string((d + i) % 11),
                static_cast<std::uint64_t>(d * 1000 + i));
    }
  }
  tree.Dir("empty");
  tree.File(".hidden/not.counted", 5);
  tree.Untallied("many", "../big/f1.JPG");
  tree.File("top.", 12);
  // Nested deeper than the walk keeps directories open, with a side branch at every level, so
  // read-ahead meets closed parents; and a branch of many small directories to read ahead.
  std::string chain = "chain";
  for (std::size_t level = 0; level < DirectoryWalk::kOpenDirectoryBudget + 20; ++level) {
    tree.File(chain + "/side/s" + std::to_string(level % 5) + ".lvl", level);
    chain += "/d";
  }
  tree.File(chain + "/bottom.end", 3);
  for (int d = 0; d < 120; ++d) {
    tree.File("spread/a" + std::to_string(d % 7) + "/b" + std::to_string(d) + "/f.e" +
                  std::to_string(d % 13),
              static_cast<std::uint64_t>(d));
  }
}

inline void ExpectEveryThreadCountAgrees(const std::string& root, const HostActions& actions,
                                         std::size_t least_trace, int runs = 3) {
  SCOPED_TRACE(actions.name);
  const Traced alone = WalkWith(1, root, actions);
  ASSERT_GT(alone.trace.size(), least_trace);
  for (unsigned threads : {2u, 3u, 8u, 16u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    for (int run = 0; run < runs; ++run) {
      const Traced shared = WalkWith(threads, root, actions);
      EXPECT_EQ(shared.rows, alone.rows);
      ASSERT_EQ(shared.trace, alone.trace);
    }
  }
}

// What a forced walk's listing saw besides the trace.
struct ForcedCounts {
  std::uint64_t worker_listings = 0;
  std::uint64_t ancestor_openings = 0;
};

// Traced like WalkWith, with every worker the listing allows pinned and forced to read ahead.
inline Traced WalkPinned(unsigned threads, const std::string& root,
                         ForcedCounts* counts = nullptr) {
  Tally tally;
  TraceHost host(tally);
  auto platform = MakePlatformFileSystem(1);
  testing::ForcedReadAheadFileSystem fs(*platform, threads);
  {
    DirectoryWalk walk(tally, fs, host);
    walk.PinWorkersAtMost();
    walk.ListFiles(root);
  }
  if (counts) *counts = {fs.WorkerListings(), fs.AncestorOpenings()};
  Traced traced{host.trace, {}};
  for (const TallyRow& row : tally.rows()) {
    traced.rows.push_back(row.key + " " + std::to_string(row.count) + " " + row.size.ToDecimal());
  }
  return traced;
}

}  // namespace kestrum::trace
