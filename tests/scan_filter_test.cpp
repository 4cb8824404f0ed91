#include "scan/scan_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "results/file_list.h"
#include "scan/walk.h"
#include "temp_tree.h"
#include "walk_hosts.h"

namespace kestrum {
namespace {

using testing::TempTree;

TEST(ExcludePatternTest, GlobsOnTheRelativePath) {
  const struct {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      {"node_modules", "node_modules", true},
      {"node_modules", "a/node_modules", false},
      {"*/node_modules", "a/b/node_modules", true},  // "*" crosses "/"
      {"*.o", "deep/er/x.o", true},
      {"*.o", "x.oo", false},
      {"./build", "build", true},
      {"build/", "build", true},
      {"a?c", "abc", true},
      {"a?c", "a/c", true},
      {"a?c", "aあc", true},  // "?" is one character, not one byte
      {"a?c", "ac", false},
      {"[ab]x", "bx", true},
      {"[!ab]x", "bx", false},
      {"[a-c]x", "cx", true},
      {"[a-c]x", "dx", false},
      {"[x", "[x", true},  // an unclosed bracket stands for itself
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"**", "", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExcludePatternMatches(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
  }
}

struct FilteredRun {
  Tally tally;
  std::uint64_t excluded = 0;

  void Walk(const std::string& root, ScanFilterOptions options) {
    auto platform = MakePlatformFileSystem(1);
    FilteringFileSystem fs(*platform, std::move(options));
    testing::RecordingHost host;
    DirectoryWalk walk(tally, fs, host);
    walk.ListFiles(root);
    excluded = fs.ExcludedCount();
  }
};

TEST(FilteringFileSystemTest, PathsStayRightWhereTheWalkReopensAncestors) {
  // Deeper than the walk keeps open: its way back up goes through reopened directories.
  TempTree tree;
  const int depth = 3 * static_cast<int>(DirectoryWalk::kOpenDirectoryBudget);
  std::string path;
  std::vector<std::string> expected;
  for (int level = 0; level < depth; ++level) {
    tree.File("A/" + path + "f.txt", 10);
    tree.File("A/" + path + "side/s.txt", 20);
    expected.push_back(tree.path("A") + "/" + path + "side/s.txt");
    path += "d/";
  }
  for (int level = 0; level < depth; ++level) {
    expected.push_back(tree.path("A") + "/" + path.substr(0, 2 * level) + "f.txt");
  }
  // Equal sizes list in byte order of their paths.
  std::sort(expected.begin(), expected.begin() + depth);
  std::sort(expected.begin() + depth, expected.end());
  KeyFiles files("txt", tree.path("A") + "/");
  ScanFilterOptions options;
  options.sink = &files;
  FilteredRun run;
  run.Walk(tree.path("A"), options);
  std::vector<std::string> listed;
  for (const ListedFile& file : files.Largest()) listed.push_back(file.path);
  ASSERT_EQ(listed.size(), expected.size());
  const auto mismatch = std::mismatch(listed.begin(), listed.end(), expected.begin());
  EXPECT_TRUE(mismatch.first == listed.end()) << *mismatch.first << "\n" << *mismatch.second;
  EXPECT_EQ(files.count(), static_cast<std::uint64_t>(2 * depth));
  EXPECT_EQ(run.tally.FileCount(), files.count());
}

TEST(FilteringFileSystemTest, ExcludedDirectoriesAreNotEnteredAndFilesNotTallied) {
  TempTree tree;
  tree.File("r/keep.c", 1);
  tree.File("r/drop.o", 2);
  tree.File("r/sub/drop.o", 4);
  tree.File("r/skip/inner/a.c", 8);
  tree.File("r/skip/b.c", 16);
  tree.File("r/.hidden.o", 32);  // never listed, so never counted as excluded
  ScanFilterOptions options;
  options.exclude = {"*.o", "skip"};
  FilteredRun run;
  run.Walk(tree.path("r"), options);
  EXPECT_EQ(run.tally.FileCount(), 1u);
  EXPECT_EQ(run.tally.TotalSize(), Uint128(1));
  EXPECT_EQ(run.tally.DirCount(), 2u);  // r and sub
  EXPECT_EQ(run.excluded, 3u);          // two files and one directory
}

TEST(FilteringFileSystemTest, OnlyKeyTalliesOneExtension) {
  TempTree tree;
  tree.File("r/a.MP4", 5);
  tree.File("r/b.txt", 7);
  tree.File("r/sub/c.mp4", 11);
  KeyFiles files("mp4", tree.path("r") + "/");
  ScanFilterOptions options;
  options.only_key = true;
  options.key = "mp4";
  options.sink = &files;
  FilteredRun run;
  run.Walk(tree.path("r"), options);
  ASSERT_EQ(run.tally.rows().size(), 1u);
  EXPECT_EQ(run.tally.rows()[0].key, "mp4");
  EXPECT_EQ(run.tally.FileCount(), 2u);
  EXPECT_EQ(files.bytes(), Uint128(16));
}

TEST(KeyFilesTest, ALimitKeepsTheLargestAndCountsAll) {
  KeyFiles all("c", "/r/");
  KeyFiles top("c", "/r/", 3);
  const std::vector<std::pair<std::string, std::uint64_t>> seen = {
      {"a.c", 5}, {"b.c", 9}, {"x.h", 100}, {"c.c", 9}, {"d.C", 1}, {"e.c", 7}, {"f.c", 9}};
  for (const auto& [name, size] : seen) {
    all.FileCounted("d/", name, size);
    top.FileCounted("d/", name, size);
  }
  std::vector<std::string> paths;
  for (const ListedFile& file : all.Largest())
    paths.push_back(std::to_string(file.size) + file.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"9/r/d/b.c", "9/r/d/c.c", "9/r/d/f.c", "7/r/d/e.c",
                                             "5/r/d/a.c", "1/r/d/d.C"}));
  const auto largest = top.Largest();
  ASSERT_EQ(largest.size(), 3u);
  for (std::size_t i = 0; i < largest.size(); ++i)
    EXPECT_EQ(largest[i].path, all.Largest()[i].path);
  EXPECT_EQ(top.count(), 6u);
  EXPECT_EQ(top.bytes(), Uint128(40));
}

TEST(LargestFilesByKeyTest, OfEqualSizesAtTheBoundTheFirstMetStay) {
  LargestFilesByKey kept(2, 100);
  for (const char* name : {"b.x", "a.x", "c.x", "d.x"}) kept.FileCounted("", name, 5);
  kept.FileCounted("", "e.x", 4);
  const auto largest = kept.Largest("x");
  ASSERT_EQ(largest.size(), 2u);
  EXPECT_EQ(largest[0].path, "a.x");  // shown in byte order of their paths
  EXPECT_EQ(largest[1].path, "b.x");
  EXPECT_EQ(kept.Count("x"), 5u);
}

TEST(LargestFilesByKeyTest, BoundedPerKeyAndInAllYetExactWhereKept) {
  // Sizes of 3,000 files over three keys; the largest of each key by a brute-force count.
  const std::size_t per_key = 50;
  const std::size_t in_all = 120;
  LargestFilesByKey kept(per_key, in_all);
  std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>> all;
  const char* const keys[] = {"a", "b", "c"};
  for (std::uint64_t i = 0; i < 3000; ++i) {
    const std::string key = keys[i % 3 == 2 ? 2 : i % 2];  // c is a third, a and b share the rest
    const std::string name = "f" + std::to_string(i) + "." + key;
    const std::uint64_t size = (i * 7919) % 3001;  // all different
    kept.FileCounted("d/", name, size);
    all[key].push_back({size, "d/" + name});
  }
  std::size_t total = 0;
  for (auto& [key, files] : all) {
    std::sort(files.begin(), files.end(), [](const auto& x, const auto& y) {
      return x.first != y.first ? x.first > y.first : x.second < y.second;
    });
    const auto largest = kept.Largest(key);
    EXPECT_EQ(kept.Count(key), files.size());
    ASSERT_LE(largest.size(), per_key);
    total += largest.size();
    for (std::size_t i = 0; i < largest.size(); ++i) {
      EXPECT_EQ(largest[i].size, files[i].first) << key << i;
      EXPECT_EQ(largest[i].path, files[i].second) << key << i;
    }
  }
  // Keys met first fill up; the total bound leaves the last key fewer, never more.
  EXPECT_EQ(total, in_all);
  EXPECT_EQ(kept.KeptTotal(), in_all);
  EXPECT_TRUE(kept.Largest("zz").empty());
  EXPECT_EQ(kept.Count("zz"), 0u);
}

}  // namespace
}  // namespace kestrum
