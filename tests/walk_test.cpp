/*
 * Tests that drive DirectoryWalk over real temporary trees and check the order in which it meets
 * keys, its tally of directories, files, bytes and skips, and what it reports to the host. WalkRun
 * pairs a Tally with a RecordingHost; the host keeps each progress text announced on entering a
 * directory and counts pumps, one per listed entry. Through the host's fields and on_pump callback
 * a test ticks the subdirectory box, sets stop or re-sorts the tally partway through a walk.
 * FaultyFileSystem wraps the platform file system so chosen directories fail to open, identify or
 * list, or pose as the root.
 */
#include "scan/walk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "file_tree.h"
#include "open_file_limit.h"
#include "results/result_order.h"
#include "sanitizers.h"
#include "scan/file_system.h"
#include "scan/root_path.h"
#include "scan/status_text.h"
#include "scan/tally.h"
#include "temp_tree.h"
#include "walk_hosts.h"

namespace kestrum {
namespace {

using testing::Native;
using testing::RecordingHost;
using testing::TempTree;
using testing::WalkRun;

// Builds the text the walk announces for a directory, with totals as they stand before its
// listing: in the test below A shows 1 dir, 0 files, 0 bytes and B shows 2, 1, 1 because x was
// already counted.
std::string Progress(const std::string& path, std::uint64_t dirs, std::uint64_t files,
                     Uint128 bytes) {
  return ProgressText(path, {dirs, files, bytes});
}

// A holds x, then subdirectories B (y) and C (z); each file's extension names it.
void MakeAbcTree(const TempTree& tree) {
  tree.File("A/x.x", 1);
  tree.File("A/B/y.y", 20);
  tree.File("A/C/z.z", 300);
}

TEST(WalkTest, FilesOfADirectoryBeforeItsSubdirectoriesDepthFirst) {
  TempTree tree;
  MakeAbcTree(tree);
  tree.File("A/B/D/w.w", 4000);
  WalkRun run;
  run.Walk(tree.path("A"));

  // A's own file x comes before its subdirectories B and C, and B's y and its subdirectory D's w
  // come before C's z, so D is at 3 dirs, 2 files, 21 bytes and C at 4, 3, 4021.
  EXPECT_EQ(run.Keys(), (std::vector<std::string>{"x", "y", "w", "z"}));
  const std::string a = tree.path("A") + kPathSeparator;
  EXPECT_EQ(run.host.progress_texts,
            (std::vector<std::string>{Progress(a, 1, 0, 0), Progress(a + Native("B/"), 2, 1, 1),
                                      Progress(a + Native("B/D/"), 3, 2, 21),
                                      Progress(a + Native("C/"), 4, 3, 4021)}));
  EXPECT_EQ(run.tally.DirCount(), 4u);
  EXPECT_EQ(run.tally.FileCount(), 4u);
  EXPECT_EQ(run.tally.TotalSize(), Uint128(4321));
  EXPECT_EQ(run.tally.SkipCount(), 0u);
  EXPECT_EQ(run.host.pumps, 7u);  // one per entry: x, B, C, y, D, w, z
}

TEST(WalkTest, DoubledSeparatorsLeaveNoTraceInShownPaths) {
  TempTree tree;
  tree.File("A/B/y.y", 1);
  // Each suffix collapses into the same single separator in every announced path.
  for (const std::string suffix : {"/", "//", "/.//"}) {
    WalkRun run;
    run.Walk(tree.path("A") + suffix);
    const std::string a = tree.path("A") + kPathSeparator;
    EXPECT_EQ(run.host.progress_texts,
              (std::vector<std::string>{Progress(a, 1, 0, 0), Progress(a + Native("B/"), 2, 0, 0)}))
        << suffix;
  }
  WalkRun missing;
  missing.Walk(tree.path("none") + "//");
  // A missing root is reported without the doubled separators it was given.
  EXPECT_EQ(missing.host.SkippedPaths(), std::vector<std::string>{tree.path("none")});
}

TEST(WalkTest, OnlyATickedBoxEntersSubdirectories) {
  // Both 0 and 2 count as unticked: only A's file x is tallied, yet B and C are still listed,
  // giving 3 pumps for x, B and C.
  for (const int box : {0, 2}) {
    TempTree tree;
    MakeAbcTree(tree);
    WalkRun run;
    run.host.subdirs_wanted = box;
    run.Walk(tree.path("A"));
    EXPECT_EQ(run.Keys(), std::vector<std::string>{"x"}) << box;
    EXPECT_EQ(run.tally.DirCount(), 1u) << box;
    EXPECT_EQ(run.host.pumps, 3u) << "subdirectories are still listed";
  }
}

TEST(WalkTest, CheckBoxIsReadAfterEachListing) {
  TempTree tree;
  MakeAbcTree(tree);
  tree.File("A/B/E/e.e");
  WalkRun run;
  // Cleared while B is listed: B's subdirectory E is not entered, but C still is,
  // because A's listing had ended while the box was ticked.
  run.host.on_pump = [&run](std::uint64_t pump) {
    // Pumps 1 to 3 are A's entries x, B and C, so pump 4 falls inside B's listing.
    if (pump == 4) run.host.subdirs_wanted = 0;
  };
  run.Walk(tree.path("A"));
  EXPECT_EQ(run.Keys(), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(run.tally.DirCount(), 3u);
}

TEST(WalkTest, StopMidDirectoryTalliesTheRestAndEntersNothingMore) {
  TempTree tree;
  tree.File("A/a1.a");
  tree.File("A/a2.b");
  tree.File("A/a3.c");
  tree.File("A/Sub/s.s");
  tree.File("A/z.z");
  WalkRun run;
  run.host.on_pump = [&run](std::uint64_t pump) {
    // Stopping on A's first entry still tallies A's remaining files a, b, c and z, but Sub is
    // never entered and only A is announced.
    if (pump == 1) run.host.stop = true;
  };
  run.Walk(tree.path("A"));
  EXPECT_EQ(run.Keys(), (std::vector<std::string>{"a", "b", "c", "z"}));
  EXPECT_EQ(run.tally.DirCount(), 1u);
  EXPECT_EQ(run.host.progress_texts.size(), 1u);
}

TEST(WalkTest, StopInADeeperDirectoryUnwindsWithoutEnteringSiblings) {
  TempTree tree;
  MakeAbcTree(tree);
  tree.File("A/B/y2.y2");
  tree.File("A/B/D/d.d");
  WalkRun run;
  run.host.on_pump = [&run](std::uint64_t pump) {
    if (pump == 4) run.host.stop = true;  // B's first entry
  };
  run.Walk(tree.path("A"));
  // B's files y and y2 are still tallied after the stop, but neither D nor C is entered, so B's
  // announcement is the last.
  EXPECT_EQ(run.Keys(), (std::vector<std::string>{"x", "y", "y2"}));
  EXPECT_EQ(run.tally.DirCount(), 2u);
  EXPECT_EQ(run.host.progress_texts.back(), Progress(tree.path("A") + Native("/B/"), 2, 1, 1));
}

TEST(WalkTest, StoppedBeforeTheStartChangesNothing) {
  TempTree tree;
  MakeAbcTree(tree);
  WalkRun run;
  run.host.stop = true;
  run.Walk(tree.path("A"));
  // With stop already set, not even the root is counted or announced, and no entry is pumped.
  EXPECT_EQ(run.tally.DirCount(), 0u);
  EXPECT_TRUE(run.host.progress_texts.empty());
  EXPECT_EQ(run.host.pumps, 0u);
}

TEST(WalkTest, SortDuringTheWalkKeepsCountingByKey) {
  TempTree tree;
  tree.File("A/1.b", 1);
  tree.File("A/2.a", 2);
  tree.File("A/3.b", 3);
  tree.File("A/4.c", 4);
  WalkRun run;
  run.host.on_pump = [&run](std::uint64_t pump) {
    // The sort reorders the rows after 1.b and 2.a are in; 3.b must still add to the existing b
    // row, so b ends with 2 files of 1+3=4 bytes at index 1 of the order a, b, c.
    if (pump == 2) SortResult(run.tally, SortMode::kNameAscending);
  };
  run.Walk(tree.path("A"));
  EXPECT_EQ(run.Keys(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(run.tally.rows()[1].count, 2u);
  EXPECT_EQ(run.tally.rows()[1].size, Uint128(4));
}

TEST(WalkTest, StrangeNamesAreWalkedAsTheyAre) {
  TempTree tree;
  tree.File("A/semi;colon/one.Txt", 1);
  tree.File("A/semi;colon/two;dir/deep.TXT", 2);
  tree.File("A/カナ.\xE3\x83\x86", 3);
  tree.File("A/sparse.bin", 5'000'000'000ULL);
  tree.File("A/dir.with.dots/README", 4);
  WalkRun run;
  run.Walk(tree.path("A"));
  // Keys appear in the order they are met: A's files first, sparse.bin before the other file by
  // byte order, then dir.with.dots's README, which has no extension, then one.Txt and deep.TXT,
  // which share one lowercase key.
  EXPECT_EQ(run.Keys(), (std::vector<std::string>{"bin", "テ", "なし", "txt"}));
  // A, dir.with.dots, semi;colon and two;dir make 4; 5,000,000,000 plus 1+2+3+4 gives the total,
  // which is past 32 bits.
  EXPECT_EQ(run.tally.DirCount(), 4u);
  EXPECT_EQ(run.tally.TotalSize(), Uint128(5'000'000'010ULL));
  EXPECT_EQ(run.tally.SkipCount(), 0u);
  EXPECT_NE(run.host.progress_texts.back().find(Native("two;dir/")), std::string::npos);
}

TEST(WalkTest, EntriesComeInByteOrderOfNames) {
  TempTree tree;
  for (const char* name : {"b.2", "B.1", "a.3", "_.4", "\xC3\xA9.5", "Z.6"})
    tree.File(std::string("A/") + name);
  WalkRun run;
  run.Walk(tree.path("A"));
  // Byte order puts uppercase before underscore before lowercase before the 0xC3 lead byte: B.1,
  // Z.6, _.4, a.3, b.2, then the last name, giving keys 1, 6, 4, 3, 2, 5.
  EXPECT_EQ(run.Keys(), (std::vector<std::string>{"1", "6", "4", "3", "2", "5"}));
}

TEST(WalkTest, DeepAndBranchingTreesPastTheDescriptorBudget) {
  // Two subdirectories a level: climbing back needs ancestors whose descriptors were closed.
  TempTree tree;
  // Three times the open-directory budget, so the chain cannot hold every ancestor open at once.
  const int depth = 3 * static_cast<int>(DirectoryWalk::kOpenDirectoryBudget);
  std::string path = "A";
  for (int level = 0; level < depth; ++level) {
    tree.File(path + "/f.lvl", 1);
    tree.File(path + "/side/s.side", 2);
    path += "/d";
  }
  tree.File(path + "/bottom.end", 3);
  WalkRun run;
  run.Walk(tree.path("A"));
  // Each level adds f.lvl and s.side and the bottom adds one more: 2·depth+1 files of 3·depth+3
  // bytes, and A plus depth d's and depth sides make 2·depth+1 directories.
  EXPECT_EQ(run.tally.FileCount(), static_cast<std::uint64_t>(2 * depth + 1));
  EXPECT_EQ(run.tally.TotalSize(), Uint128(3 * depth + 3));
  EXPECT_EQ(run.tally.DirCount(), static_cast<std::uint64_t>(2 * depth + 1));
  EXPECT_EQ(run.tally.SkipCount(), 0u);
  EXPECT_EQ(run.max_depth, static_cast<std::size_t>(depth + 1));
  // Because "d" comes before "side" in each listing, the walk reaches the bottom before any side,
  // so "end" is met before "side".
  EXPECT_EQ(run.Keys(),
            (std::vector<std::string>{"lvl", "end", "side"}));  // "d" sorts before "side"
}

// Descriptors run out: the walk lets its cached ancestors go and opens them again on the way
// back up, so nothing of a chain far deeper than the limit is lost. Two levels a branch, so
// that the way up meets released ancestors with subdirectories still to enter.
TEST(WalkTest, AChainIsWalkedWholeWhenDescriptorsRunOut) {
  if (testing::kSanitized) {
    // The sanitizers' runtimes need descriptors of their own: UBSan's vptr check opens a pipe
    // for every type it meets, and reports each virtual call as invalid once none is left.
    GTEST_SKIP() << "the sanitizers' runtimes need free descriptors; the plain build runs this";
  }
  TempTree tree;
  const std::uint64_t files = testing::BuildChain(tree.path(), "d", 401, 1);
  tree.File("z/last.txt", 1);
  // Each limit reruns the whole walk on the same tree with a fresh tally and host.
  for (const unsigned limit : {20u, 10u}) {
    SCOPED_TRACE("open files " + std::to_string(limit));
    Tally tally;
    testing::RecordingHost host;
    host.keep_progress_texts = false;
    testing::WithOpenFileLimit(limit, [&] {
      // The default thread count: under such a limit read-ahead gives itself up.
      auto fs = MakePlatformFileSystem();
      DirectoryWalk(tally, *fs, host).ListFiles(tree.path());
    });
    EXPECT_EQ(tally.DirCount(), 403u);  // the root, the chain and z
    EXPECT_EQ(tally.FileCount(), files + 1);
    EXPECT_EQ(tally.SkipCount(), 0u);
  }
}

TEST(WalkTest, UnopenableRootIsCountedAsADirectoryAndSkipped) {
  TempTree tree;
  tree.File("plain.txt");
  WalkRun run;
  run.Walk(tree.path("plain.txt"));
  EXPECT_EQ(run.tally.DirCount(), 1u);
  EXPECT_EQ(run.tally.SkipCount(), 1u);
  EXPECT_EQ(run.host.SkippedPaths(), std::vector<std::string>{tree.path("plain.txt")});
  EXPECT_EQ(run.host.progress_texts,
            std::vector<std::string>{Progress(tree.path("plain.txt") + kPathSeparator, 1, 0, 0)});
}

// The real listing, except that the directories named in `faults` fail as told.
class FaultyFileSystem final : public FileSystem {
 public:
  // kOpen makes an open fail with EACCES, kIdentify and kList make Identify and ReadEntries fail
  // with EIO, and kRepeatRoot makes Identify answer with the root's identity so the directory
  // looks like an ancestor met again.
  enum class Fault { kOpen, kIdentify, kList, kRepeatRoot };
  // Matched against a directory's last name component only, so "B" hits any directory named B.
  std::map<std::string, Fault> faults;  // by the directory's own name

  // Its bookkeeping is this thread's alone.
  unsigned Threads() const override { return 1; }

  int OpenRoot(std::string_view path, DirHandle& out) override {
    // The root's fault is looked up by the last component of its path, as a child's is by its
    // entry name.
    const std::string name = std::filesystem::path(path).filename().string();
    if (Has(name, Fault::kOpen)) return EACCES;
    const int error = real_->OpenRoot(path, out);
    if (error == 0) names_[out] = name;
    // The first root opened without error becomes the handle whose identity kRepeatRoot reports.
    if (error == 0 && root_ == kNoHandle) root_ = out;
    return error;
  }
  int OpenChild(DirHandle parent, std::string_view name, DirHandle& out) override {
    if (Has(std::string(name), Fault::kOpen)) return EACCES;
    const int error = real_->OpenChild(parent, name, out);
    // Identify and ReadEntries receive only a handle, so the name is recorded here to find its
    // fault later.
    if (error == 0) names_[out] = std::string(name);
    return error;
  }
  int OpenAncestor(DirHandle dir, std::size_t levels, DirHandle& out) override {
    // Passed straight through, so an ancestor reopened this way gets no name recorded here.
    return real_->OpenAncestor(dir, levels, out);
  }
  void Close(DirHandle dir) override { real_->Close(dir); }
  int Identify(DirHandle dir, DirIdentity& out) override {
    if (Has(names_[dir], Fault::kIdentify)) return EIO;
    return real_->Identify(Has(names_[dir], Fault::kRepeatRoot) ? root_ : dir, out);
  }
  bool IsSystemFileSystem(DirHandle dir) override { return real_->IsSystemFileSystem(dir); }
  int ReadEntries(DirHandle dir, NameList& out,
                  const std::function<bool()>& between_reads) override {
    if (Has(names_[dir], Fault::kList)) return EIO;
    return real_->ReadEntries(dir, out, between_reads);
  }
  void StatEntries(DirHandle dir, const NameList& list, std::span<const std::uint32_t> indexes,
                   std::span<FileStat> out) override {
    real_->StatEntries(dir, list, indexes, out);
  }

 private:
  bool Has(const std::string& name, Fault fault) const {
    const auto found = faults.find(name);
    return found != faults.end() && found->second == fault;
  }
  // The platform file system that every call not failed on purpose is forwarded to.
  std::unique_ptr<FileSystem> real_ = MakePlatformFileSystem();
  std::map<DirHandle, std::string> names_;
  DirHandle root_ = kNoHandle;
};

// A directory is counted before it is listed: one that cannot be opened or listed still counts
// (and is announced), once, besides being skipped. One that repeats an ancestor is not entered
// again and counts as skipped only.
TEST(WalkTest, UnreadableDirectoriesCountAsDirectoriesAndAsSkipped) {
  using Fault = FaultyFileSystem::Fault;
  struct Case {
    const char* name;
    std::map<std::string, Fault> faults;
    std::uint64_t directories, files, skipped;
    std::vector<std::string> announced;  // relative to A
    std::vector<std::string> skipped_paths;
  };
  // Example: with B failing to open and C failing to list, A, B and C still count as 3
  // directories, only x is tallied, and both count as skips; a B posing as the root is neither
  // announced nor counted, leaving A and C and the files x and z.
  const Case cases[] = {
      {"nothing fails", {}, 3, 3, 0, {"", "B/", "C/"}, {}},
      {"root cannot be opened", {{"A", Fault::kOpen}}, 1, 0, 1, {""}, {""}},
      {"root cannot be identified", {{"A", Fault::kIdentify}}, 1, 0, 1, {""}, {""}},
      {"root cannot be listed", {{"A", Fault::kList}}, 1, 0, 1, {""}, {""}},
      {"subdirectory cannot be opened", {{"B", Fault::kOpen}}, 3, 2, 1, {"", "B/", "C/"}, {"/B"}},
      {"subdirectory cannot be identified",
       {{"B", Fault::kIdentify}},
       3,
       2,
       1,
       {"", "B/", "C/"},
       {"/B"}},
      {"subdirectory cannot be listed", {{"B", Fault::kList}}, 3, 2, 1, {"", "B/", "C/"}, {"/B"}},
      {"two subdirectories fail",
       {{"B", Fault::kOpen}, {"C", Fault::kList}},
       3,
       1,
       2,
       {"", "B/", "C/"},
       {"/B", "/C"}},
      {"subdirectory repeats an ancestor",
       {{"B", Fault::kRepeatRoot}},
       2,
       2,
       1,
       {"", "C/"},
       {"/B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    MakeAbcTree(tree);
    WalkRun run;
    FaultyFileSystem fs;
    fs.faults = c.faults;
    {
      // The walk lives in its own block and is destroyed before the tally and host are checked.
      DirectoryWalk walk(run.tally, fs, run.host);
      walk.ListFiles(tree.path("A"));
    }
    EXPECT_EQ(run.tally.DirCount(), c.directories);
    EXPECT_EQ(run.tally.FileCount(), c.files);
    EXPECT_EQ(run.tally.SkipCount(), c.skipped);
    const std::string a = tree.path("A");
    std::vector<std::string> announced;
    for (const std::string& text : run.host.progress_texts) {
      // The announced part is what follows A and its separator, up to the carriage return, so the
      // root itself gives an empty string.
      const std::size_t start = text.find(a + kPathSeparator);
      announced.push_back(
          text.substr(start + a.size() + 1, text.find('\r') - start - a.size() - 1));
    }
    std::vector<std::string> expected_announced, expected_skipped;
    for (const std::string& path : c.announced) expected_announced.push_back(Native(path));
    for (const std::string& path : c.skipped_paths) expected_skipped.push_back(Native(path));
    EXPECT_EQ(announced, expected_announced);
    std::vector<std::string> skipped_paths;
    for (const std::string& path : run.host.SkippedPaths())
      skipped_paths.push_back(path.substr(a.size()));
    EXPECT_EQ(skipped_paths, expected_skipped);
  }
}

}  // namespace
}  // namespace kestrum
