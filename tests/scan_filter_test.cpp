#include "scan/scan_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "forced_read_ahead.h"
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
      {"a?c", "abc", true},
      {"a?c", "a/c", true},
      {"a?c", "aあc", true},  // "?" is one character, not one byte
      {"a?c", "ac", false},
      {"[ab]x", "bx", true},
      {"[!ab]x", "bx", false},
      {"[a-c]x", "cx", true},
      {"[a-c]x", "dx", false},
      {"[]]x", "]x", true},  // "]" first in a set stands for itself
      {"[x", "[x", true},    // an unclosed bracket stands for itself
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"**", "", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"", "a", false},
      {"Build", "build", false},  // case counts on this platform's rules
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExcludePatternMatches(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
  }
}

// A character is a UTF-8 sequence, or one byte that does not decode: never part of one.
TEST(ExcludePatternTest, CharactersNotBytes) {
  const struct {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      {"[あ]*", "あ.txt", true},
      {"[あ]*", "う.txt", false},  // same lead bytes, another character
      {"[!あ]*", "う.txt", true},
      {"[!あ]*", "あ.txt", false},
      {"[ぁ-ん].txt", "の.txt", true},
      {"[ぁ-ん].txt", "ア.txt", false},
      {"?", "あ", true},
      {"??", "あ", false},
      {"*??.txt", "あ.txt", false},  // one character before ".txt", not three bytes
      {"*??.txt", "あい.txt", true},
      {"?", "\xff", true},  // a byte that does not decode is one character
      {"?x", "\xff\xfex", false},
      {"??x", "\xff\xfex", true},
      {"?", "\xe3\x81", false},  // a cut sequence: two bytes, two characters
      {"\xe3?", "\xe3\x81", true},
      {"[\xff]", "\xff", true},
      {"[\xff]", "\xc3\xbf", false},  // U+00FF is not the byte 0xFF
      {"?", "\xef\xbf\xbd", true},
      {"\xef\xbf\xbd", "\xff", false},  // U+FFFD is not a byte that failed to decode
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExcludePatternMatches(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
  }
}

TEST(ExcludePatternTest, ATrailingSeparatorMatchesDirectoriesOnly) {
  const struct {
    const char* pattern;
    const char* path;
    bool directory;
    bool matches;
  } cases[] = {
      {"build/", "build", true, true},       {"build/", "build", false, false},
      {"build//", "build", true, true},      {"build", "build", false, true},
      {"build", "build", true, true},        {"*/cache/", "a/cache", true, true},
      {"*/cache/", "a/cache", false, false}, {"*.d/", "x/y.d", true, true},
      {"./out/", "out", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExcludePatternMatches(c.pattern, c.path, c.directory), c.matches)
        << c.pattern << " " << c.path << " " << c.directory;
  }
}

// Windows paths: both slashes separate (so there is no escape), and case does not count, by the
// same lower-casing as keys.
TEST(ExcludePatternTest, WindowsRules) {
  const PathRules windows{.backslash_separates = true, .ignore_case = true};
  const struct {
    const char* pattern;
    const char* path;  // as the Windows walk spells it
    bool directory;
    bool matches;
  } cases[] = {
      {"a\\b", "a\\b", false, true},
      {"a/b", "a\\b", false, true},
      {"A/B", "a\\b", false, true},
      {"a\\b", "A\\B", true, true},
      {"*\\node_modules", "x\\Node_Modules", true, true},
      {"build\\", "Build", true, true},  // a trailing backslash: directories only
      {"build\\", "Build", false, false},
      {".\\build", "build", false, true},
      {"\\*", "x", false, false},  // no escape: a separator, then anything
      {"*.JPG", "photo.jpg", false, true},
      {"[A-C]*", "b.txt", false, true},
      {"[!A-C]*", "B.txt", false, false},
      {"Ä.txt", "ä.TXT", false, true},
      {"ΣΑ", "σα", false, true},
      {"ａ", "Ａ", false, true},  // full-width letters fold too
      {"\xff", "\xff", false, true},
      {"a?b", "a\\b", false, true},  // "?" crosses a separator, as "/" elsewhere
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExcludePatternMatches(c.pattern, c.path, c.directory, windows), c.matches)
        << c.pattern << " " << c.path;
  }
}

// The walk with a filter, at one thread and with workers forced to read ahead.
struct FilteredRun {
  Tally tally;
  testing::RecordingHost host;
  std::uint64_t excluded = 0;
  std::uint64_t worker_listings = 0;

  void Walk(const std::string& root, WalkFilterOptions options, unsigned threads = 1,
            bool hide_kinds = false) {
    auto platform = MakePlatformFileSystem(1);
    testing::ForcedReadAheadFileSystem fs(*platform, threads);
    fs.hide_kinds = hide_kinds;
    const WalkFilter filter(std::move(options));
    host.keep_tallied = true;
    DirectoryWalk walk(tally, fs, host, filter);
    walk.PinWorkersAtMost();
    walk.ListFiles(root);
    excluded = walk.ExcludedCount();
    worker_listings = fs.WorkerListings();
  }
};

// Deeper than the walk keeps open: its way back up goes through reopened directories, and the
// files it tells of still have their whole path.
TEST(WalkFilterTest, PathsStayRightWhereTheWalkReopensAncestors) {
  TempTree tree;
  const int depth = 3 * static_cast<int>(DirectoryWalk::kOpenDirectoryBudget);
  std::string path;
  std::vector<std::string> expected;
  for (int level = 0; level < depth; ++level) {
    tree.File("A/" + path + "f.txt", 10);
    tree.File("A/" + path + "side/s.txt", 20);
    tree.File("A/" + path + "side/drop.o", 20);
    expected.push_back(testing::Native(path + "side/s.txt 20"));
    expected.push_back(testing::Native(path + "f.txt 10"));
    path += "d/";
  }
  WalkFilterOptions options;
  options.exclude = {"*.o"};
  for (unsigned threads : {1u, 8u}) {
    FilteredRun run;
    run.Walk(tree.path("A"), options, threads);
    std::vector<std::string> told = run.host.tallied;
    std::sort(told.begin(), told.end());
    std::vector<std::string> wanted = expected;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(told, wanted) << threads;
    EXPECT_EQ(run.excluded, static_cast<std::uint64_t>(depth)) << threads;
  }
}

TEST(WalkFilterTest, ExcludedDirectoriesAreNotEnteredAndFilesNotTallied) {
  TempTree tree;
  tree.File("r/keep.c", 1);
  tree.File("r/drop.o", 2);
  tree.File("r/sub/drop.o", 4);
  tree.File("r/skip/inner/a.c", 8);
  tree.File("r/skip/b.c", 16);
  tree.File("r/.hidden.o", 32);  // never listed, so never counted as excluded
  tree.File("r/cache", 64);      // a file: "cache/" names directories only
  tree.File("r/sub/cache/c.c", 128);
  WalkFilterOptions options;
  options.exclude = {"*.o", "skip", "*cache/"};
  for (const bool hide_kinds : {false, true}) {
    SCOPED_TRACE(hide_kinds ? "kinds read by stat" : "kinds from the listing");
    FilteredRun run;
    run.Walk(tree.path("r"), options, 1, hide_kinds);
    EXPECT_EQ(run.tally.FileCount(), 2u);
    EXPECT_EQ(run.tally.TotalSize(), Uint128(65));
    EXPECT_EQ(run.tally.DirCount(), 2u);  // r and sub
    EXPECT_EQ(run.excluded, 4u);          // two files and two directories
  }
}

TEST(WalkFilterTest, OnlyKeyTalliesOneExtension) {
  TempTree tree;
  tree.File("r/a.MP4", 5);
  tree.File("r/b.txt", 7);
  tree.File("r/sub/c.mp4", 11);
  WalkFilterOptions options;
  options.only_key = "mp4";
  for (const bool hide_kinds : {false, true}) {
    FilteredRun run;
    run.Walk(tree.path("r"), options, 1, hide_kinds);
    ASSERT_EQ(run.tally.rows().size(), 1u) << hide_kinds;
    EXPECT_EQ(run.tally.rows()[0].key, "mp4");
    EXPECT_EQ(run.tally.FileCount(), 2u);
    EXPECT_EQ(run.host.tallied,
              (std::vector<std::string>{"a.MP4 5", testing::Native("sub/c.mp4 11")}));
    EXPECT_EQ(run.excluded, 0u);  // another key is not excluded
  }
}

// Links of one file in several folders: with disk usage the first met in walk order counts, and
// every thread count meets the same one first.
TEST(WalkFilterTest, DiskUsageCountsTheFirstLinkMetAtEveryThreadCount) {
  if (!testing::kListingTellsLinks) GTEST_SKIP() << "this platform's listing tells no links";
  TempTree tree;
  tree.File("r/b/x.bin", 10000);
  tree.Dir("r/c");
  for (int d = 0; d < 40; ++d) tree.Dir("r/a" + std::to_string(d));
  for (const char* link : {"r/a7/y.bin", "r/c/z.bin", "r/a39/w.bin", "r/b/v.bin"}) {
    std::filesystem::create_hard_link(tree.path("r/b/x.bin"), tree.path(link));
  }
  WalkFilterOptions options;
  options.disk_usage = true;
  FilteredRun alone;
  alone.Walk(tree.path("r"), options);
  ASSERT_EQ(alone.host.tallied.size(), 1u);
  EXPECT_TRUE(alone.host.tallied[0].starts_with(testing::Native("a39/w.bin ")))
      << alone.host.tallied[0];
  for (int run = 0; run < 3; ++run) {
    FilteredRun shared;
    shared.Walk(tree.path("r"), options, 16);
    EXPECT_GT(shared.worker_listings, 0u);
    EXPECT_EQ(shared.host.tallied, alone.host.tallied);
  }
}

// Every option, and all of them at once, read ahead by workers: exactly what one thread shows.
TEST(WalkFilterTest, EveryOptionReadsAheadAndShowsWhatOneThreadShows) {
  TempTree tree;
  for (int d = 0; d < 30; ++d) {
    const std::string dir = "t/d" + std::to_string(d % 6) + "/e" + std::to_string(d) + "/";
    for (int f = 0; f < d % 5 + 1; ++f) {
      tree.File(dir + "f" + std::to_string(f) + (f % 2 == 0 ? ".o" : ".c"),
                static_cast<std::uint64_t>(d * 100 + f));
    }
    tree.Dir(dir + "cache");
  }
  tree.File("t/d1/cache/inside.c", 3);
  std::filesystem::create_hard_link(tree.path("t/d0/e0/f0.o"), tree.path("t/d5/e29/l.o"));
  std::filesystem::create_hard_link(tree.path("t/d5/e5/f0.o"), tree.path("t/d0/e6/l.c"));
  struct Case {
    const char* name;
    WalkFilterOptions options;
  };
  const auto options = [](std::vector<std::string> exclude, bool disk_usage, bool one_file_system,
                          std::optional<std::string> only_key) {
    return WalkFilterOptions{std::move(exclude), disk_usage, one_file_system, std::move(only_key)};
  };
  const Case cases[] = {
      {"exclude", options({"*.o", "d3", "*/cache/"}, false, false, {})},
      {"disk usage", options({}, true, false, {})},
      {"one file system", options({}, false, true, {})},
      {"only key", options({}, false, false, "c")},
      {"all", options({"d2/*", "*1.c"}, true, true, "o")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool hide_kinds : {false, true}) {
      FilteredRun alone;
      alone.Walk(tree.path("t"), c.options, 1, hide_kinds);
      ASSERT_FALSE(alone.host.tallied.empty());
      FilteredRun shared;
      shared.Walk(tree.path("t"), c.options, 16, hide_kinds);
      EXPECT_GT(shared.worker_listings, 0u);
      EXPECT_EQ(shared.host.tallied, alone.host.tallied);
      EXPECT_EQ(shared.host.progress_texts, alone.host.progress_texts);
      EXPECT_EQ(shared.excluded, alone.excluded);
      EXPECT_EQ(testing::Keys(shared.tally), testing::Keys(alone.tally));
    }
  }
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
