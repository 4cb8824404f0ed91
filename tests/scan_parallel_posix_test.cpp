// Read-ahead under the limits only POSIX systems set on a process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "sanitizers.h"
#include "scan_parallel_trace.h"
#include "temp_tree.h"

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

}  // namespace
}  // namespace kestrum
