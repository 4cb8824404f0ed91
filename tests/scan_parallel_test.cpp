// Directories read ahead by several threads must give exactly what one thread gives: the same
// rows in the same order, the same files at every pump, the same progress texts and skipped
// items, also when the walk stops or the check box is cleared part-way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "forced_read_ahead.h"
#include "sanitizers.h"
#include "scan/file_system.h"
#include "scan/read_ahead.h"
#include "scan/scan_threads.h"
#include "scan/status_text.h"
#include "scan/tally.h"
#include "scan/walk.h"
#include "temp_tree.h"

namespace kestrum {
namespace {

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

Traced WalkWith(unsigned threads, const std::string& root,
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
// shows, and entries that are listed as files but are not: links and a FIFO.
void MakeMixedTree(const TempTree& tree) {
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
  tree.Symlink("../big/f1.JPG", "many/link.jpg");
  tree.Fifo("many/pipe.fifo");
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

void ExpectEveryThreadCountAgrees(const std::string& root, const HostActions& actions,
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
  EXPECT_LT(told("file many/d1/g0.e1 1000"), told("file many/d2/g0.e2 2000"));
  EXPECT_LT(told("file top. 12"), static_cast<std::ptrdiff_t>(walked.trace.size()));
}

// A directory so large that its listing takes many reads and its ordering pauses in between:
// every pause is pumped, whichever thread lists it.
TEST(ScanParallelTest, HugeDirectoriesPumpTheSameWhoeverListsThem) {
  TempTree tree;
  for (int i = 0; i < 20000; ++i) tree.File("sub/huge/n" + std::to_string(i) + ".x", 1);
  tree.File("sub/before/a.a", 1);
  tree.File("sub/zafter/z.z", 1);
  ExpectEveryThreadCountAgrees(tree.path(), {.name = "huge read ahead"}, 20000, 1);
  ExpectEveryThreadCountAgrees(tree.path("sub/huge"), {.name = "huge at the root"}, 20000, 1);
}

// Read ahead, directories hold descriptors: under a low limit the walk must still see what one
// thread sees, never a directory it could not open for want of one.
TEST(ScanParallelTest, UnderALowDescriptorLimitEveryThreadCountAgrees) {
  TempTree tree;
  for (int d = 0; d < 300; ++d) {
    tree.File("d" + std::to_string(d) + "/sub/f.e" + std::to_string(d % 5), 1);
  }
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 24;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const Traced alone = WalkWith(1, tree.path());
  const Traced shared = WalkWith(16, tree.path());
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(alone.rows.size(), 5u);
  EXPECT_EQ(shared.trace, alone.trace);
}

// Traced like WalkWith, with every worker the listing allows pinned and forced to read ahead.
Traced WalkPinned(unsigned threads, const std::string& root) {
  Tally tally;
  TraceHost host(tally);
  auto platform = MakePlatformFileSystem(1);
  testing::ForcedReadAheadFileSystem fs(*platform, threads);
  DirectoryWalk walk(tally, fs, host);
  walk.PinWorkersAtMost();
  walk.ListFiles(root);
  Traced traced{host.trace, {}};
  for (const TallyRow& row : tally.rows()) {
    traced.rows.push_back(row.key + " " + std::to_string(row.count) + " " + row.size.ToDecimal());
  }
  return traced;
}

// In a child: 0 when a pinned walk of 16 threads under the limit shows what `alone` shows.
int WalkLimited(int resource, rlim_t most, const std::string& root, const Traced& alone) {
  // Root's limits on processes are not enforced: become nobody first.
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = most;
  if (::setrlimit(resource, &limit) != 0) return 4;
  const Traced shared = WalkPinned(16, root);
  return shared.trace == alone.trace && shared.rows == alone.rows ? 0 : 1;
}

// Where the system makes no more threads (a user's process limit, a cgroup's pids limit) or
// little address space is left, the walk goes on with the threads it could make, down to none,
// and shows what one thread shows. Run in a child as an unprivileged user, whose limits hold.
TEST(ScanParallelTest, ThreadsThatCannotBeMadeLeaveTheResultAlone) {
  TempTree tree;
  MakeMixedTree(tree);
  ::chmod(tree.path().c_str(), 0755);
  const Traced alone = WalkWith(1, tree.path());
  const struct {
    const char* name;
    int resource;
    rlim_t limit;
  } cases[] = {
      {"one process", RLIMIT_NPROC, 1},
      {"two processes", RLIMIT_NPROC, 2},
      {"eight processes", RLIMIT_NPROC, 8},
      {"200 MB of address space", RLIMIT_AS, 200 * 1000 * 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A sanitizer reserves terabytes of shadow memory: no address-space limit leaves it room.
    if (testing::kSanitized && c.resource == RLIMIT_AS) continue;
    EXPECT_EXIT(std::_Exit(WalkLimited(c.resource, c.limit, tree.path(), alone)),
                ::testing::ExitedWithCode(0), "");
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
    if (c.value) {
      ::setenv("KESTRUM_THREADS", c.value, 1);
    } else {
      ::unsetenv("KESTRUM_THREADS");
    }
    EXPECT_EQ(ScanThreads(), c.threads);
    EXPECT_EQ(ScanThreads(3), 3u);  // the option wins
    EXPECT_EQ(!ThreadsEnvironmentWarning().empty(), c.warned);
    EXPECT_EQ(ThreadCountNamed(c.value ? c.value : "").has_value(), !c.warned && c.value);
  }
  ::unsetenv("KESTRUM_THREADS");
}

// Events for the worker policy: S a slow opening, F a fast one, s a slow chunk of 32 entries, f a
// fast one, W a long wait for a worker, w a short one, R a directory found already read.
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

TEST(WorkerPolicyTest, SlowOwnWorkDoublesWorkersAndLongRunsOfReadyOnesLetOneGo) {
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
      {"slow work doubles", 15, "S", 2},
      {"and doubles again", 15, "SsS", 8},
      {"up to the most", 15, "SSSSSSS", 15},
      {"a slow chunk counts per entry", 15, "s", 2},
      {"a long wait doubles", 15, "WW", 4},
      {"waiting for a cached read does not", 15, "wwwwww", 1},
      {"a long ready run lets one go", 15, "SSS" + ready_run, 7},
      {"a short one does not", 15, "SSS" + ready_run.substr(1), 8},
      {"slow work starts the run again", 15,
       "SSS" + ready_run.substr(1) + "S" + ready_run.substr(1), 15},
      {"never fewer than one", 15, "S" + ready_run + ready_run + ready_run, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WantedAfter(c.most, c.events), c.wanted) << c.name;
  }
}

}  // namespace
}  // namespace kestrum
