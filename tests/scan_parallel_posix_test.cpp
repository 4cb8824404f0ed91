// Read-ahead under the limits only POSIX systems set on a process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "forced_read_ahead.h"
#include "sanitizers.h"
#include "scan_parallel_trace.h"
#include "temp_tree.h"
#include "walk_hosts.h"

namespace kestrum {
namespace {

using namespace trace;
using testing::TempTree;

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

// Not yet under Wine, where this run did not end.
// A stop while a worker lists a huge folder ahead: the worker leaves it between two reads of its
// listing, so the walk returns without waiting for a listing it will drop, and shows what one
// thread shows. The folder's listing would take 100 s; the time the walk took is printed.
TEST(ScanParallelTest, AStopLeavesListingsReadAheadBetweenTwoReads) {
  TempTree tree;
  for (int i = 0; i < 40; ++i) tree.File("a/f" + std::to_string(i) + ".x", i);
  tree.File("z/huge.y", 1);
  struct Run {
    std::vector<std::string> entered, tallied;
    std::uint64_t cut = 0;
    bool worker_listed_slow = false;
  };
  const auto walk = [&tree](unsigned threads) {
    auto platform = MakePlatformFileSystem(1);
    testing::ForcedReadAheadFileSystem fs(*platform, threads);
    fs.slow_listing = {"z"};
    fs.slow_pauses = 100000;
    fs.slow_pause = std::chrono::milliseconds(1);
    Tally tally;
    testing::RecordingHost host;
    host.keep_tallied = true;
    host.on_pump = [&](std::uint64_t pump) {
      if (pump < 5) return;
      // Stopped in "a" once a worker lists "z" ahead (with workers, one surely does).
      for (int spins = 0; threads > 1 && !fs.SlowListingStartedOnWorker() && spins < 1000000;
           ++spins) {
        std::this_thread::yield();
      }
      host.stop = true;
    };
    const auto start = std::chrono::steady_clock::now();
    {
      DirectoryWalk walk(tally, fs, host);
      walk.PinWorkersAtMost();
      walk.ListFiles(tree.path());
    }
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("threads %u: stopped walk returned in %.1f ms\n", threads,
                std::chrono::duration<double, std::milli>(took).count());
    return Run{host.entered_paths, host.tallied, fs.ListingsCut(), fs.SlowListingStartedOnWorker()};
  };
  const Run alone = walk(1);
  const Run shared = walk(16);
  ASSERT_TRUE(shared.worker_listed_slow);
  EXPECT_GE(shared.cut, 1u);
  EXPECT_EQ(shared.entered, alone.entered);
  EXPECT_EQ(shared.tallied, alone.tallied);
  EXPECT_EQ(alone.tallied.size(), 40u);  // the folder being filed is finished
}

}  // namespace
}  // namespace kestrum
