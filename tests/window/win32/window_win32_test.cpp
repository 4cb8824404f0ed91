/*
 * Checks the Win32 helpers of the window layer against fixed cases and against the live machine.
 * The fixed cases cover drive roots and long-path prefixes, the parameters passed to Explorer, and
 * UTF-8/UTF-16 conversion. The live checks cover logical drives, the primary monitor's work area,
 * and a chart layout drawn by GDI and encoded as PNG. Tests that read machine state assert
 * properties rather than exact values.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "chart/chart_layout.h"
#include "window/win32/chart_image_win32.h"
#include "window/win32/drive_list_win32.h"
#include "window/win32/extra_window.h"
#include "window/win32/list_window.h"
#include "window/win32/wide_text.h"

namespace kestrum {
namespace {

TEST(DriveOf, NamesTheRootOfThePathsDrive) {
  // Per the cases, UNC roots keep server and share and end in a backslash, and a bare "E:" gains
  // one.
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
  // The "\\?\" prefix is dropped, "\\?\UNC\" turns back into a leading "\\", and unprefixed paths
  // come out unchanged.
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
    // Every listed root must be letter, colon, backslash, so the current directory's DriveOf
    // result must take that same form to be found below.
    EXPECT_EQ(drive.size(), 3u) << WideToUtf8(drive);
    EXPECT_TRUE(drive.ends_with(L":\\")) << WideToUtf8(drive);
  }
  const std::wstring current = DriveOf(CurrentDirectory());
  EXPECT_NE(std::find(drives.begin(), drives.end(), current), drives.end()) << WideToUtf8(current);
  EXPECT_TRUE(DriveIsReadable(current));
}

TEST(DriveIsReadable, FalseForADriveThatIsNotThere) {
  const std::vector<std::wstring> drives = LogicalDrives();
  // Tests only the first letter from Z down to D that LogicalDrives does not report. With C, D and
  // E present that is Z. The test skips only if every letter from D to Z is taken.
  for (wchar_t letter = L'Z'; letter >= L'D'; --letter) {
    const std::wstring root = std::wstring(1, letter) + L":\\";
    if (std::find(drives.begin(), drives.end(), root) != drives.end()) continue;
    EXPECT_FALSE(DriveIsReadable(root)) << WideToUtf8(root);
    return;
  }
  GTEST_SKIP() << "every drive letter is taken";
}

TEST(ExplorerSelectParameters, QuotesOnlyAPathThatExplorerWouldSplit) {
  // Per the cases, the path is quoted when it holds a comma or '=' or ends in a space; inner and
  // leading spaces stay unquoted.
  const struct {
    const wchar_t* path;
    const wchar_t* parameters;
  } cases[] = {
      {L"C:\\写真\\海.jpeg", L"/select,C:\\写真\\海.jpeg"},
      {L"C:\\Program Files\\a b.txt", L"/select,C:\\Program Files\\a b.txt"},
      {L"C:\\a,b\\c.txt", L"/select,\"C:\\a,b\\c.txt\""},
      {L"C:\\x=1.txt", L"/select,\"C:\\x=1.txt\""},
      {L"C:\\ lead", L"/select,C:\\ lead"},
      {L"C:\\trail ", L"/select,\"C:\\trail \""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExplorerSelectParameters(c.path), c.parameters) << WideToUtf8(c.path);
  }
}

// Wherever a frame would stand, it ends inside the work area, and one that fits is left alone.
TEST(InsideWorkArea, MovesAFrameBackOntoTheMonitor) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor));
  const RECT work = monitor.rcWork;
  const LONG w = 300, h = 200;
  const RECT inside{work.left + 10, work.top + 10, work.left + 10 + w, work.top + 10 + h};
  const RECT kept = InsideWorkArea(inside);
  EXPECT_TRUE(EqualRect(&inside, &kept));
  // The first frame overhangs the bottom-right edge by 250 by 180 pixels; the second starts 100
  // left of and 40 above the work area.
  for (const RECT frame :
       {RECT{work.right - 50, work.bottom - 20, work.right - 50 + w, work.bottom - 20 + h},
        RECT{work.left - 100, work.top - 40, work.left - 100 + w, work.top - 40 + h}}) {
    const RECT moved = InsideWorkArea(frame);
    EXPECT_EQ(moved.right - moved.left, w);
    EXPECT_EQ(moved.bottom - moved.top, h);
    EXPECT_GE(moved.left, work.left);
    EXPECT_GE(moved.top, work.top);
    EXPECT_LE(moved.right, work.right);
    EXPECT_LE(moved.bottom, work.bottom);
  }
}

TEST(WideText, RoundTripsAndMarksBytesThatDoNotDecode) {
  EXPECT_EQ(WideToUtf8(Utf8ToWide("表示順ソート方法 ＭＳ 😀")), "表示順ソート方法 ＭＳ 😀");
  // The lone 0xFF byte cannot start a UTF-8 sequence, so it becomes one U+FFFD while the letters
  // around it survive.
  EXPECT_EQ(Utf8ToWide("a\xff"
                       "b"),
            L"a\uFFFDb");
  EXPECT_EQ(Utf8ToWide(""), L"");
}

}  // namespace
}  // namespace kestrum

namespace kestrum {
namespace {

// The layout drawn by real GDI: every rectangle's pixels in its own colour, and the PNG that
// 画像として保存 writes holds the same size.
TEST(ChartWithGdi, DrawsTheLayoutsColoursAndEncodesPng) {
  Tally tally;
  tally.AddToKey("mp4", 3, 9'000'000);
  tally.AddToKey("jpg", 2, 3'000'000);
  tally.AddToKey("なし", 1, 500'000);
  const DrawList draw = CategoryMap(tally.rows(), ChartMeasure::kBytes, 320, 240).draw;
  const GdiImage image = RenderWithGdi(draw, L"MS PGothic");
  ASSERT_EQ(image.width, 320);
  ASSERT_EQ(image.height, 240);
  for (const DrawRect& rect : draw.rects) {
    // A corner pixel: labels start a few pixels inside.
    const std::size_t at = (static_cast<std::size_t>(rect.rect.y) * 320 + rect.rect.x) * 4;
    EXPECT_EQ(image.bgrx[at + 2], rect.fill.r) << rect.tip;
    EXPECT_EQ(image.bgrx[at + 1], rect.fill.g) << rect.tip;
    EXPECT_EQ(image.bgrx[at], rect.fill.b) << rect.tip;
  }
  const std::string png = PngBytes(image);
  // 33 bytes cover the 8-byte signature and the 25-byte IHDR chunk, so the reads up to index 23
  // stay in range.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // IHDR holds width and height as four big-endian bytes from offsets 16 and 20; the low two bytes
  // suffice for 320 and 240.
  EXPECT_EQ(static_cast<unsigned char>(png[18]) << 8 | static_cast<unsigned char>(png[19]), 320);
  EXPECT_EQ(static_cast<unsigned char>(png[22]) << 8 | static_cast<unsigned char>(png[23]), 240);
}

}  // namespace
}  // namespace kestrum
