// The Windows listing on real trees, made here with the Win32 calls a Windows user's tools use.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "scan/file_system.h"
#include "scan/root_path.h"
#include "scan/tally.h"
#include "scan/walk.h"
#include "text/number_text.h"
#include "text/utf16.h"
#include "walk_hosts.h"

namespace kestrum {
namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// A folder under the user's temporary folder, removed with everything in it. Paths are given in
// UTF-8 with "\" and may be longer than 260 characters.
class WinTree {
 public:
  WinTree() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    const std::u16string units(reinterpret_cast<const char16_t*>(temp));
    root_ = Utf16ToUtf8(units) + "kestrum-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(counter_++);
    Dir("");
  }
  ~WinTree() { Remove(Long(root_)); }
  WinTree(const WinTree&) = delete;
  WinTree& operator=(const WinTree&) = delete;

  std::string path(const std::string& relative = "") const {
    return relative.empty() ? root_ : root_ + "\\" + relative;
  }
  void Dir(const std::string& relative) const {
    if (!CreateDirectoryW(Long(path(relative)).c_str(), nullptr))
      Fail("CreateDirectoryW", relative);
  }
  // A file of `length` bytes; long ones are sparse on the host's file system.
  void File(const std::string& relative, std::uint64_t length = 0) const {
    const HANDLE file = CreateFileW(Long(path(relative)).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail("CreateFileW", relative);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(length);
    const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    if (!sized) Fail("SetEndOfFile", relative);
  }
  void Attributes(const std::string& relative, DWORD attributes) const {
    if (!SetFileAttributesW(Long(path(relative)).c_str(), attributes)) {
      Fail("SetFileAttributesW", relative);
    }
  }

 private:
  static std::wstring Long(const std::string& path) { return L"\\\\?\\" + Wide(path); }
  [[noreturn]] static void Fail(const char* call, const std::string& relative) {
    throw std::runtime_error(std::string(call) + " failed for " + relative + ": " +
                             std::to_string(GetLastError()));
  }
  static void Remove(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring child = path + L"\\" + name;
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          Remove(child);
        } else {
          DeleteFileW(child.c_str());
        }
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(path.c_str());
  }

  static inline int counter_ = 0;
  std::string root_;
};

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
  WinTree tree;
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
  tree.Attributes("hidden.txt", FILE_ATTRIBUTE_HIDDEN);
  tree.Attributes("system.txt", FILE_ATTRIBUTE_SYSTEM);
  tree.Attributes("both.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  tree.Attributes("hidden dir", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
  tree.Attributes("system dir", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY);
  tree.Attributes("open dir\\hidden.dat", FILE_ATTRIBUTE_HIDDEN);

  const WalkRun run(tree.path());
  EXPECT_EQ(run.Rows(), (std::vector<std::string>{"txt 1 1", "dat 1 5"}));
  EXPECT_EQ(run.tally.DirCount(), 2u);
  EXPECT_EQ(run.tally.SkipCount(), 0u);
}

TEST(Win32ListingTest, LengthsAreFullSixtyFourBits) {
  WinTree tree;
  tree.File("huge.iso", (std::uint64_t{1} << 32) + 7);
  tree.File("larger.iso", std::uint64_t{5} << 31);
  tree.File("zero.iso", 0);

  const WalkRun run(tree.path());
  EXPECT_EQ(run.Rows(), (std::vector<std::string>{"iso 3 15,032,385,543"}));
}

TEST(Win32ListingTest, PathsPastTwoHundredSixtyCharactersAreWalkedExactly) {
  WinTree tree;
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
  WinTree tree;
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
  WinTree tree;
  const WalkRun run(tree.path("not there"));
  EXPECT_EQ(run.tally.DirCount(), 1u);
  EXPECT_EQ(run.tally.SkipCount(), 1u);
  EXPECT_EQ(run.host.SkippedPaths(), (std::vector<std::string>{tree.path("not there")}));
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
  WinTree tree;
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
