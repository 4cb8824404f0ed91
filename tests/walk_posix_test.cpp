// The walk on what only POSIX systems have: their path forms, symbolic links, FIFOs and names
// that are not UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scan/root_path.h"
#include "scan/walk.h"
#include "temp_tree.h"
#include "walk_hosts.h"

namespace kestrum {
namespace {

using testing::TempTree;
using testing::WalkRun;

TEST(WalkTest, WorkingPathEndsInOneSeparator) {
  const struct {
    std::string_view given, working;
  } cases[] = {
      {"/", "/"},
      {"//", "/"},
      {"///", "/"},
      {"/a", "/a/"},
      {"/a/", "/a/"},
      {"/a//", "/a/"},
      {"//a//b//", "/a/b/"},
      {"/a/./b/.", "/a/b/"},
      {"/a/../b", "/a/../b/"},
      {".", "./"},
      {"./", "./"},
      {".//", "./"},
      {"a", "a/"},
      {"./a//", "a/"},
      {"..", "../"},
      {"a b/c;d", "a b/c;d/"},
  };
  for (const auto& c : cases) EXPECT_EQ(WorkingPath(c.given), c.working) << c.given;
}

TEST(WalkTest, RootsAreOpenedRelativeToTheWorkingDirectoryWherePossible) {
  const std::string cwd = WorkingPath(std::filesystem::current_path().string());
  ASSERT_NE(cwd, "/");
  const struct {
    std::string given, open, shown;
  } cases[] = {
      {".", ".", cwd},
      {"./", "./", cwd},
      {"sub", "sub", cwd + "sub/"},
      {"./sub//", "./sub//", cwd + "sub/"},
      {"..", "..", cwd + "../"},
      {cwd, "./", cwd},
      {cwd + "/sub//./x", "./sub/x/", cwd + "sub/x/"},
      {"/x//y", "/x//y", "/x/y/"},
      {cwd.substr(0, cwd.size() - 1) + "z/", cwd.substr(0, cwd.size() - 1) + "z/",
       cwd.substr(0, cwd.size() - 1) + "z/"},  // a sibling whose name begins alike
  };
  for (const auto& c : cases) {
    const RootPath root = ResolveRoot(c.given);
    EXPECT_EQ(root.open, c.open) << c.given;
    EXPECT_EQ(root.shown, c.shown) << c.given;
  }
}

TEST(WalkTest, HiddenLinksAndSpecialFilesAreNeitherTalliedNorEntered) {
  TempTree tree;
  tree.File("A/real.txt", 10);
  tree.File("A/.hidden.txt", 100);
  tree.File("A/.hiddendir/inside.txt", 1000);
  tree.File("A/outside/o.dat", 5);
  tree.Symlink(tree.path("A/real.txt"), "A/link-to-file.txt");
  tree.Symlink(tree.path("A/outside"), "A/link-to-dir");
  tree.Symlink("missing", "A/dangling.txt");
  tree.Symlink(".", "A/self");
  tree.Fifo("A/pipe.fifo");
  WalkRun run;
  run.Walk(tree.path("A"));
  EXPECT_EQ(run.Keys(), (std::vector<std::string>{"txt", "dat"}));
  EXPECT_EQ(run.tally.FileCount(), 2u);
  EXPECT_EQ(run.tally.TotalSize(), Uint128(15));
  EXPECT_EQ(run.tally.DirCount(), 2u);
  EXPECT_EQ(run.tally.SkipCount(), 0u);
}

TEST(WalkTest, NamesThatAreNotUtf8AreWalkedAsTheirBytes) {
  TempTree tree;
  tree.File("A/bad\x83\x65.\x83\x65", 3);
  tree.File("A/sub\xff/ok.txt", 4);
  WalkRun run;
  run.Walk(tree.path("A"));
  EXPECT_EQ(run.Keys(), (std::vector<std::string>{"\x83\x65", "txt"}));
  EXPECT_EQ(run.tally.DirCount(), 2u);
  EXPECT_EQ(run.tally.SkipCount(), 0u);
}

}  // namespace
}  // namespace kestrum
