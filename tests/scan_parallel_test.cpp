// Lengths read by several threads must give exactly what one thread gives: the same rows in the
// same order, the same files at every pump and the same progress texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "scan/file_system.h"
#include "scan/posix/stat_pool.h"
#include "scan/tally.h"
#include "scan/walk.h"
#include "temp_tree.h"
#include "text/status_text.h"

namespace kestrum {
namespace {

using testing::TempTree;

// Everything the walk shows, in the order it shows it.
class TraceHost : public WalkHost {
 public:
  explicit TraceHost(const Tally& tally) : tally_(tally) {}
  bool StopRequested() override { return false; }
  int SubdirsWanted() override { return 1; }
  void DirectoryEntered(const WalkProgress& progress) override {
    trace.push_back(ProgressText(progress.working_path, progress.counts));
  }
  void PumpEvents() override {
    trace.push_back("pump " + std::to_string(tally_.FileCount()) + " " +
                    tally_.TotalSize().ToDecimal() + " " + std::to_string(tally_.rows().size()));
  }
  void ItemSkipped(std::string_view path, int error) override {
    trace.push_back("skip " + std::string(path) + " " + std::to_string(error));
  }
  std::vector<std::string> trace;

 private:
  const Tally& tally_;
};

struct Traced {
  std::vector<std::string> trace;
  std::vector<std::string> rows;
};

Traced WalkWith(unsigned threads, const std::string& root) {
  Tally tally;
  TraceHost host(tally);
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
}

TEST(ScanParallelTest, EveryThreadCountShowsWhatOneThreadShows) {
  TempTree tree;
  MakeMixedTree(tree);
  const Traced alone = WalkWith(1, tree.path());
  ASSERT_GT(alone.rows.size(), 10u);
  ASSERT_GT(alone.trace.size(), 700u);
  for (unsigned threads : {2u, 3u, 8u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    for (int run = 0; run < 3; ++run) {
      const Traced shared = WalkWith(threads, tree.path());
      EXPECT_EQ(shared.rows, alone.rows);
      EXPECT_EQ(shared.trace, alone.trace);
    }
  }
}

TEST(ScanParallelTest, PoolPutsEachResultAndErrorAtItsOwnIndex) {
  TempTree tree;
  NameList list;
  for (int i = 0; i < 600; ++i) {
    const std::string name = "n" + std::to_string(i);
    // Every third name is listed but missing, so errors must land in their own places.
    if (i % 3 != 0) tree.File(name, static_cast<std::uint64_t>(i) * 17);
    list.Add(name, EntryKind::kFile);
  }
  const int dir = ::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  StatPool pool(1);
  std::vector<std::uint32_t> indexes;
  std::vector<FileStat> out;
  // Batches of every size from 0 up, at every offset: thousands of hand-offs in a few ms.
  for (std::uint32_t size = 0; size <= 64; ++size) {
    for (std::uint32_t first = 0; first + size <= list.size(); first += 37) {
      indexes.clear();
      for (std::uint32_t k = 0; k < size; ++k) indexes.push_back(first + k);
      out.assign(size, FileStat{-1, EntryKind::kUnknown, 0});
      pool.Stat(dir, list, indexes, out);
      for (std::uint32_t k = 0; k < size; ++k) {
        const std::uint32_t i = first + k;
        ASSERT_EQ(out[k].error, i % 3 == 0 ? ENOENT : 0) << "name " << i;
        ASSERT_EQ(out[k].size, i % 3 == 0 ? 0u : i * 17u) << "name " << i;
        ASSERT_EQ(out[k].kind, i % 3 == 0 ? EntryKind::kOther : EntryKind::kFile) << "name " << i;
      }
    }
  }
  ::close(dir);
}

}  // namespace
}  // namespace kestrum
