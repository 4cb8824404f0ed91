#include "scan/scan_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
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

// Sizes and paths as "size path", largest first, as the file list shows them.
std::vector<std::string> Listed(const LargestFilesByKey& kept, std::string_view key) {
  std::vector<std::string> lines;
  for (const ListedFile& file : kept.Largest(key))
    lines.push_back(std::to_string(file.size) + " " + file.path);
  return lines;
}

TEST(LargestFilesByKeyTest, OfEqualSizesAtTheBoundTheFirstMetStay) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::uint64_t>> met;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"equal sizes fill the list",
       {{"b.x", 5}, {"a.x", 5}, {"c.x", 5}, {"d.x", 5}, {"e.x", 4}},
       {"5 a.x", "5 b.x"}},
      // A larger file lets go of the last met of the least, not of the first.
      {"a larger file follows", {{"b.x", 5}, {"a.x", 5}, {"c.x", 9}}, {"9 c.x", "5 b.x"}},
      {"the least met first", {{"b.x", 5}, {"c.x", 9}, {"a.x", 5}, {"d.x", 7}}, {"9 c.x", "7 d.x"}},
      {"ties behind a larger one",
       {{"c.x", 9}, {"b.x", 5}, {"a.x", 5}, {"d.x", 5}},
       {"9 c.x", "5 b.x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LargestFilesByKey kept(2, 100);
    for (const auto& [name, size] : c.met) kept.FileCounted("", name, size);
    EXPECT_EQ(Listed(kept, "x"), c.kept);
    EXPECT_EQ(kept.Count("x"), c.met.size());
  }
}

// The same files met in different orders: each key keeps its largest files, as many as the
// bounds give every key alike, and the same ones whatever the order (ties aside, which the sizes
// here do not have). Checked against a brute-force count.
TEST(LargestFilesByKeyTest, EveryKeyKeepsItsLargestWhateverTheOrder) {
  struct File {
    std::string directory;
    std::string name;
    std::uint64_t size;
  };
  struct Case {
    const char* name;
    std::size_t per_key, in_all, floor;
    std::map<std::string, std::size_t> files_of_key;
    std::size_t per_key_after;
  };
  const Case cases[] = {
      {"within both bounds", 50, 1000, 1, {{"a", 30}, {"b", 40}}, 50},
      {"per key only", 50, 1000, 1, {{"a", 300}, {"b", 40}}, 50},
      // 3 keys over 120: 40 each; a key with fewer gives the others its room.
      {"in all", 50, 120, 1, {{"a", 1000}, {"b", 1000}, {"c", 1000}}, 40},
      {"in all, one key small", 50, 120, 1, {{"a", 1000}, {"b", 1000}, {"c", 10}}, 50},
      {"in all, uneven", 50, 120, 1, {{"a", 1000}, {"b", 1000}, {"c", 30}, {"d", 5}}, 42},
      // More keys than the bound allows them one each: the floor is kept all the same.
      {"past the floor",
       50,
       10,
       2,
       {{"a", 100}, {"b", 100}, {"c", 100}, {"d", 1}, {"e", 3}, {"f", 4}, {"g", 100}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<File> files;
    std::uint64_t n = 0;
    for (const auto& [key, count] : c.files_of_key) {
      for (std::size_t i = 0; i < count; ++i, ++n) {
        files.push_back({"d" + std::to_string(n % 13) + "/", "f" + std::to_string(n) + "." + key,
                         (n * 7919) % 100003});  // all different
      }
    }
    // By key, in the order met, the key met last (as a 1 GiB file walked last), and shuffled.
    std::vector<std::vector<File>> orders = {files, files, files};
    std::reverse(orders[1].begin(), orders[1].end());
    std::mt19937 random(7);
    std::shuffle(orders[2].begin(), orders[2].end(), random);
    std::vector<std::map<std::string, std::vector<std::string>>> results;
    for (const std::vector<File>& order : orders) {
      LargestFilesByKey kept(c.per_key, c.in_all, c.floor);
      std::string directory;
      for (const File& file : order) {
        if (file.directory != directory) kept.DirectoryEntered(file.directory);
        directory = file.directory;
        kept.FileCounted(file.directory, file.name, file.size);
      }
      EXPECT_EQ(kept.PerKey(), c.per_key_after);
      std::size_t total = 0;
      std::map<std::string, std::vector<std::string>> lists;
      for (const auto& [key, count] : c.files_of_key) {
        EXPECT_EQ(kept.Count(key), count) << key;
        lists[key] = Listed(kept, key);
        total += lists[key].size();
      }
      EXPECT_EQ(kept.KeptTotal(), total);
      EXPECT_LE(total, std::max(c.in_all, c.floor * c.files_of_key.size()));
      EXPECT_TRUE(kept.Largest("zz").empty());
      results.push_back(std::move(lists));
    }
    for (const auto& [key, count] : c.files_of_key) {
      std::vector<std::pair<std::uint64_t, std::string>> all;
      for (const File& file : files) {
        if (file.name.ends_with("." + key)) all.push_back({file.size, file.directory + file.name});
      }
      std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x > y; });
      all.resize(std::min(all.size(), c.per_key_after));
      std::vector<std::string> expected;
      for (const auto& [size, path] : all) expected.push_back(std::to_string(size) + " " + path);
      for (const auto& lists : results) EXPECT_EQ(lists.at(key), expected) << key;
    }
  }
}

// Kept files share their folders' paths, built from each directory's own name on its parent's;
// the paths stay right through siblings of the same length, folders without files, the way back
// up, and for a host that does not tell the directories entered.
TEST(LargestFilesByKeyTest, PathsStayRightAcrossDirectories) {
  const std::string sep(1, kPathSeparator);
  const auto dir = [&sep](std::string path) {
    std::replace(path.begin(), path.end(), '/', sep[0]);
    return path;
  };
  // In walk order: each directory, then its files.
  const std::pair<std::string, std::vector<const char*>> walk[] = {
      {"", {"r.x"}},         {dir("aa/"), {"1.x", "2.x"}},
      {dir("aa/e/"), {}},    {dir("aa/e/f/"), {"3.x"}},
      {dir("bb/"), {}},      {dir("bb/cc/"), {"4.x", "5.y"}},
      {dir("dd/"), {"6.x"}}, {dir("dd/e/"), {"7.x"}},
  };
  for (const bool told : {true, false}) {
    SCOPED_TRACE(told ? "told every directory" : "told none");
    LargestFilesByKey kept(10, 100);
    std::uint64_t size = 0;
    for (const auto& [directory, names] : walk) {
      if (told) kept.DirectoryEntered(directory);
      for (const char* name : names) kept.FileCounted(directory, name, ++size);
    }
    EXPECT_EQ(Listed(kept, "x"),
              (std::vector<std::string>{"8 " + dir("dd/e/7.x"), "7 " + dir("dd/6.x"),
                                        "5 " + dir("bb/cc/4.x"), "4 " + dir("aa/e/f/3.x"),
                                        "3 " + dir("aa/2.x"), "2 " + dir("aa/1.x"), "1 r.x"}));
    EXPECT_EQ(Listed(kept, "y"), (std::vector<std::string>{"6 " + dir("bb/cc/5.y")}));
  }
}

// A file kept at the bottom of a very deep line of folders: entering each costs its own name, and
// letting the file go (pushed out by a larger one, or at the end) releases the line without
// recursion.
TEST(LargestFilesByKeyTest, AVeryDeepLineOfFoldersCostsNoRecursion) {
  constexpr std::size_t kDepth = 200'000;
  std::string line;
  for (std::size_t i = 0; i < kDepth; ++i) line += std::string("a") + kPathSeparator;
  const std::string_view whole = line;
  for (const bool pushed_out : {true, false}) {
    SCOPED_TRACE(pushed_out ? "pushed out" : "kept to the end");
    LargestFilesByKey kept(1, 10);
    kept.DirectoryEntered("");
    for (std::size_t depth = 1; depth <= kDepth; ++depth)
      kept.DirectoryEntered(whole.substr(0, 2 * depth));
    kept.FileCounted(whole, "deep.x", 1);
    const std::vector<ListedFile> deep = kept.Largest("x");
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_EQ(deep[0].path, line + "deep.x");
    const std::string up = std::string("b") + kPathSeparator;
    kept.DirectoryEntered(up);
    if (pushed_out) {
      kept.FileCounted(up, "big.x", 2);
      EXPECT_EQ(Listed(kept, "x"), (std::vector<std::string>{"2 " + up + "big.x"}));
    }
  }
}

}  // namespace
}  // namespace kestrum
