#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "window/win32/drive_list_win32.h"
#include "window/win32/wide_text.h"

namespace kestrum {
namespace {

TEST(DriveOf, NamesTheRootOfThePathsDrive) {
  const struct {
    const wchar_t* path;
    const wchar_t* drive;
  } cases[] = {
      {L"C:\\", L"C:\\"},
      {L"C:\\Users\\桜\\資料", L"C:\\"},
      {L"d:\\x", L"d:\\"},
      {L"E:", L"E:\\"},
      {L"\\\\server\\share\\folder\\sub", L"\\\\server\\share\\"},
      {L"\\\\server\\share\\", L"\\\\server\\share\\"},
      {L"\\\\server\\share", L"\\\\server\\share\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(DriveOf(c.path), c.drive) << WideToUtf8(c.path);
}

TEST(WithoutLongPathPrefix, GivesThePathAsTheListsShowIt) {
  const struct {
    const wchar_t* path;
    const wchar_t* shown;
  } cases[] = {
      {L"\\\\?\\C:\\深い\\道", L"C:\\深い\\道"},
      {L"\\\\?\\UNC\\server\\share\\x", L"\\\\server\\share\\x"},
      {L"C:\\x", L"C:\\x"},
      {L"\\\\server\\share", L"\\\\server\\share"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithoutLongPathPrefix(c.path), c.shown) << WideToUtf8(c.path);
  }
}

TEST(LogicalDrives, ListsRootsTheDirectoryListCanOpen) {
  const std::vector<std::wstring> drives = LogicalDrives();
  ASSERT_FALSE(drives.empty());
  for (const std::wstring& drive : drives) {
    EXPECT_EQ(drive.size(), 3u) << WideToUtf8(drive);
    EXPECT_TRUE(drive.ends_with(L":\\")) << WideToUtf8(drive);
  }
  const std::wstring current = DriveOf(CurrentDirectory());
  EXPECT_NE(std::find(drives.begin(), drives.end(), current), drives.end()) << WideToUtf8(current);
  EXPECT_TRUE(DriveIsReadable(current));
}

TEST(DriveIsReadable, FalseForADriveThatIsNotThere) {
  const std::vector<std::wstring> drives = LogicalDrives();
  for (wchar_t letter = L'Z'; letter >= L'D'; --letter) {
    const std::wstring root = std::wstring(1, letter) + L":\\";
    if (std::find(drives.begin(), drives.end(), root) != drives.end()) continue;
    EXPECT_FALSE(DriveIsReadable(root)) << WideToUtf8(root);
    return;
  }
  GTEST_SKIP() << "every drive letter is taken";
}

TEST(WideText, RoundTripsAndMarksBytesThatDoNotDecode) {
  EXPECT_EQ(WideToUtf8(Utf8ToWide("表示順ソート方法 ＭＳ 😀")), "表示順ソート方法 ＭＳ 😀");
  EXPECT_EQ(Utf8ToWide("a\xff"
                       "b"),
            L"a\uFFFDb");
  EXPECT_EQ(Utf8ToWide(""), L"");
}

}  // namespace
}  // namespace kestrum
