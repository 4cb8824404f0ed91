// The Windows listing on real trees, made with the Win32 calls a Windows user's tools use.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "scan/error_text.h"
#include "scan/file_system.h"
#include "scan/root_path.h"
#include "scan/tally.h"
#include "scan/walk.h"
#include "scan/win32/win32_errors.h"
#include "temp_tree.h"
#include "text/number_text.h"
#include "text/utf16.h"
#include "walk_hosts.h"

namespace kestrum {
namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

using testing::TempTree;

// The file attributes of `relative` in `tree`, as a Windows user's tools set them.
void SetAttributes(const TempTree& tree, const std::string& relative, DWORD attributes) {
  testing::SetWindowsAttributes(tree.path(relative), attributes);
}

struct WalkRun {
  Tally tally;
  testing::RecordingHost host;

  explicit WalkRun(const std::string& root) {
    auto fs = MakePlatformFileSystem();
    DirectoryWalk walk(tally, *fs, host);
    walk.ListFiles(ResolveRoot(root));
  }
  // "key count size" a row, in the order the walk met the keys.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (const TallyRow& row : tally.rows()) {
      rows.push_back(row.key + " " + std::to_string(row.count) + " " + SizeText(row.size));
    }
    return rows;
  }
};

TEST(Win32ListingTest, HiddenAndSystemEntriesAreNeitherTalliedNorEntered) {
  TempTree tree;
  tree.File("seen.txt", 1);
  tree.File("hidden.txt", 10);
  tree.File("system.txt", 100);
  tree.File("both.txt", 1000);
  tree.Dir("hidden dir");
  tree.File("hidden dir\\inside.txt", 10000);
  tree.Dir("system dir");
  tree.File("system dir\\inside.txt", 100000);
  tree.Dir("open dir");
  tree.File("open dir\\hidden.dat", 7);
  tree.File("open dir\\seen.dat", 5);
  SetAttributes(tree, "hidden.txt", FILE_ATTRIBUTE_HIDDEN);
  SetAttributes(tree, "system.txt", FILE_ATTRIBUTE_SYSTEM);
  SetAttributes(tree, "both.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  SetAttributes(tree, "hidden dir", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
  SetAttributes(tree, "system dir", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY);
  SetAttributes(tree, "open dir\\hidden.dat", FILE_ATTRIBUTE_HIDDEN);

  const WalkRun run(tree.path());
  EXPECT_EQ(run.Rows(), (std::vector<std::string>{"txt 1 1", "dat 1 5"}));
  EXPECT_EQ(run.tally.DirCount(), 2u);
  EXPECT_EQ(run.tally.SkipCount(), 0u);
}

TEST(Win32ListingTest, LengthsAreFullSixtyFourBits) {
  TempTree tree;
  tree.File("huge.iso", (std::uint64_t{1} << 32) + 7);
  tree.File("larger.iso", std::uint64_t{5} << 31);
  tree.File("zero.iso", 0);

  const WalkRun run(tree.path());
  EXPECT_EQ(run.Rows(), (std::vector<std::string>{"iso 3 15,032,385,543"}));
}

TEST(Win32ListingTest, PathsPastTwoHundredSixtyCharactersAreWalkedExactly) {
  TempTree tree;
  std::string deep;
  for (int level = 0; level < 40; ++level) {  // about 1,000 characters below the root
    deep += (deep.empty() ? "" : "\\") + std::string(20, static_cast<char>('a' + level % 26));
    tree.Dir(deep);
    tree.File(deep + "\\level.x" + std::to_string(level % 3), 1);
  }
  tree.File(deep + "\\bottom.txt", 42);
  ASSERT_GT(tree.path(deep).size(), 800u);

  const WalkRun run(tree.path());
  EXPECT_EQ(run.Rows(), (std::vector<std::string>{"x0 14 14", "x1 13 13", "x2 13 13", "txt 1 42"}));
  EXPECT_EQ(run.tally.DirCount(), 41u);
  EXPECT_EQ(run.tally.SkipCount(), 0u);
  ASSERT_FALSE(run.host.entered_paths.empty());
  EXPECT_EQ(run.host.entered_paths.back(), tree.path(deep) + "\\");
}

// Shift_JIS puts 0x5C ("\") as the second byte of 表, ソ, 能 and others: a program that takes
// names in the code page breaks them at that byte.
TEST(Win32ListingTest, JapaneseAndShiftJisRangeNamesAreTalliedByTheirOwnExtension) {
  TempTree tree;
  tree.File("表.TXT", 1);
  tree.File("ソフト.txt", 2);
  tree.Dir("能力");
  tree.File("能力\\予定表.Ｔｘｔ", 4);
  tree.File("能力\\ｱｲｳ.ﾃｷｽﾄ", 8);
  tree.Dir("能力\\十");
  tree.File("能力\\十\\構成.表", 16);
  tree.File("能力\\十\\€.ÄÖ", 32);

  const WalkRun run(tree.path());
  EXPECT_EQ(run.Rows(),
            (std::vector<std::string>{"txt 2 3", "ｔｘｔ 1 4", "ﾃｷｽﾄ 1 8", "äö 1 32", "表 1 16"}));
  EXPECT_EQ(run.tally.DirCount(), 3u);
  EXPECT_EQ(run.tally.SkipCount(), 0u);
  EXPECT_EQ(run.host.entered_paths.back(), tree.path("能力\\十") + "\\");
}

TEST(Win32ListingTest, AMissingRootCountsOneDirectoryAndOneSkip) {
  TempTree tree;
  const WalkRun run(tree.path("not there"));
  EXPECT_EQ(run.tally.DirCount(), 1u);
  EXPECT_EQ(run.tally.SkipCount(), 1u);
  EXPECT_EQ(run.host.SkippedPaths(), (std::vector<std::string>{tree.path("not there")}));
}

std::string SystemWords(DWORD code) {
  wchar_t text[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, 512, nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n')) --length;
  return Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(text), length));
}

// What could not be read reaches the skipped item with the system's own code, and is told in the
// system's own words in the user's language, not in the C library's English.
TEST(Win32ListingTest, SkippedItemsKeepTheSystemsCodeAndWords) {
  TempTree tree;
  tree.Dir("busy");
  tree.File("busy/in.txt", 1);
  tree.File("a file", 1);
  // Opened without sharing, the folder cannot be opened again: a code the C library has no
  // number for.
  const HANDLE held = CreateFileW(Wide("\\\\?\\" + tree.path("busy")).c_str(), FILE_LIST_DIRECTORY,
                                  0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const WalkRun run(tree.path());
  const WalkRun missing(tree.path("not there"));
  const WalkRun file(tree.path("a file"));
  CloseHandle(held);

  const struct {
    const char* what;
    const std::vector<testing::SkippedItem>& skipped;
    std::optional<unsigned long> code;
    DWORD words;
  } cases[] = {
      {"a folder in use", run.host.skipped, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
      {"a missing root", missing.host.skipped, ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
      // Opened, but found to be no folder: the walk's own finding, in the system's words.
      {"a file as the root", file.host.skipped, std::nullopt, ERROR_DIRECTORY},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.skipped.size(), 1u) << c.what;
    EXPECT_EQ(Win32CodeOf(c.skipped[0].error), c.code) << c.what;
    const std::string words = SystemWords(c.words);
    EXPECT_FALSE(words.empty()) << c.what;
    EXPECT_EQ(ErrorText(c.skipped[0].error), words) << c.what;
  }
  EXPECT_EQ(run.tally.DirCount(), 2u);
}

TEST(Win32RootPathTest, WorkingPathsUseOneBackslash) {
  const struct {
    const char* given;
    const char* working;
  } cases[] = {
      {"C:\\", "C:\\"},
      {"C:", "C:.\\"},
      {"C:/", "C:\\"},
      {"C:\\dir", "C:\\dir\\"},
      {"C:/a//b/./c\\\\", "C:\\a\\b\\c\\"},
      {"\\\\server\\share", "\\\\server\\share\\"},
      {"//server/share/dir/", "\\\\server\\share\\dir\\"},
      {"\\dir", "\\dir\\"},
      {"dir\\sub", "dir\\sub\\"},
      {".", ".\\"},
      {"", ".\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(WorkingPath(c.given), c.working) << c.given;
}

TEST(Win32RootPathTest, RootsAreShownAbsoluteAsTheSystemResolvesThem) {
  TempTree tree;
  tree.Dir("a");
  tree.Dir("a\\b");
  EXPECT_EQ(ResolveRoot(tree.path("a\\b\\..\\b\\.")).shown, tree.path("a\\b") + "\\");
  EXPECT_EQ(ResolveRoot(tree.path("a") + "//b/").shown, tree.path("a\\b") + "\\");
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(tree.path("a")).c_str()));
  EXPECT_EQ(ResolveRoot("b").shown, tree.path("a\\b") + "\\");
  EXPECT_EQ(ResolveRoot(".").shown, tree.path("a") + "\\");
  EXPECT_EQ(WorkingDirectory(), tree.path("a"));
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  SetCurrentDirectoryW(temp);
}

}  // namespace
}  // namespace kestrum
