/*
 * Checks the result side of a scan: how `SortResult` orders a `Tally`'s rows, and how the rows
 * become text. The texts covered are the fixed-width table, the CRLF clipboard text, TSV, JSON,
 * share columns, per-key file lists and a comparison against a run read back by `ParseSavedRun`.
 * Each test fills a `Tally` through `CheckFile`, directly or through `TallyOf`/`TallyOfRows`, then
 * matches exact strings. A change to padding, escaping, formula guarding or tie order therefore
 * shows up as a string mismatch. Names without a dot land in the "なし" row; a trailing dot gives
 * the empty key.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "results/file_list.h"
#include "results/result_compare.h"
#include "results/result_json.h"
#include "results/result_order.h"
#include "results/result_table.h"
#include "scan/tally.h"
#include "text/display_width.h"
#include "text/unicode.h"
#include "walk_hosts.h"

namespace kestrum {
namespace {

// One file to feed to `CheckFile`: its full name and its size in bytes.
struct FileCase {
  std::string name;
  std::uint64_t length;
};

// Feeds the files in the given order, so tests that read `Keys` before sorting rely on rows
// appearing in the order their keys were first met.
Tally TallyOf(const std::vector<FileCase>& files) {
  Tally tally;
  for (const FileCase& f : files) tally.CheckFile(f.name, f.length);
  return tally;
}

// A tally whose rows have the given keys, counts and sizes, in this order.
struct RowCase {
  std::string ext;
  int count;
  std::uint64_t size;
};
// Each row becomes `count` files named "f.<ext>". Only the first carries `size`, so the row ends
// with exactly that count and total. For example, {"txt", 3, 1234} checks files of 1234, 0 and 0
// bytes. A count of 0 adds no row at all.
Tally TallyOfRows(const std::vector<RowCase>& rows) {
  Tally tally;
  for (const RowCase& row : rows) {
    for (int i = 0; i < row.count; ++i) tally.CheckFile("f." + row.ext, i == 0 ? row.size : 0);
  }
  return tally;
}

using testing::Keys;

// "a." gives the empty key, which sorts first. "README" gives "なし", which sorts last because its
// UTF-16 units lie above every ASCII unit.
TEST(SortResultTest, NameOrderIsOrdinalUtf16) {
  Tally tally = TallyOf({{"a.mpeg", 1},
                         {"README", 1},
                         {"a.mp4", 1},
                         {"a.cpp", 1},
                         {"a.c", 1},
                         {"a.avi", 1},
                         {"a.7z", 1},
                         {"a.mp3", 1},
                         {"a.", 1}});
  SortResult(tally, SortMode::kNameAscending);
  // A prefix sorts before its extensions ("c" before "cpp"). "mp3" < "mp4" < "mpeg" because '3' <
  // '4' < 'e'.
  const std::vector<std::string> ascending{"",    "7z",  "avi",  "c",   "cpp",
                                           "mp3", "mp4", "mpeg", "なし"};
  EXPECT_EQ(Keys(tally), ascending);
  SortResult(tally, SortMode::kNameDescending);
  EXPECT_EQ(Keys(tally), std::vector<std::string>(ascending.rbegin(), ascending.rend()));
}

// Keys that share 8 bytes, differ past them, hold non-ASCII or broken UTF-8, or put a
// supplementary character against U+E000..U+FFFF: the name order equals a plain sort by
// CompareUtf16, then bytes, in both directions.
TEST(SortResultTest, NameOrderMatchesUtf16ComparisonOnAwkwardKeys) {
  // In UTF-16 order, a supplementary character's high surrogate (0xD83D for the emoji here) sorts
  // below U+FF41 ("\xef\xbd\x81"), the reverse of code-point order.
  const std::vector<std::string> keys = {
      "abcdefgh",         "abcdefghi",        "abcdefgha",
      "abcdefg",          "abcdefgi",         "b",
      "ab\xc3",           "ab\xc3z",          "ab\xc3\xa9",
      "ab\xc3\xa8",       "ab\xef\xbc\xa1",   "ab\xf0\x9f\x98\x80",
      "\xef\xbd\x81",     "\xf0\x9f\x98\x80", "\xff",
      "abcdefgh\xc3\xa9", "abcdefgh\xff",     "Z"};
  for (const SortMode mode : {SortMode::kNameAscending, SortMode::kNameDescending}) {
    Tally tally;
    for (const std::string& key : keys) tally.CheckFile("f." + key, 1);
    std::vector<std::string> expected = Keys(tally);
    // The reference order comes from the same `Keys`, so a mismatch can only come from ordering.
    // The byte compare breaks ties between keys that decode alike, making the order total.
    std::stable_sort(expected.begin(), expected.end(),
                     [mode](const std::string& a, const std::string& b) {
                       int order = CompareUtf16(a, b);
                       if (order == 0) order = a.compare(b);
                       // Descending flips the comparison instead of reversing the list; with a
                       // total order over distinct keys, the two give the same result.
                       return mode == SortMode::kNameAscending ? order < 0 : order > 0;
                     });
    SortResult(tally, mode);
    EXPECT_EQ(Keys(tally), expected);
  }
}

// Keys that all show as U+FFFD (or U+FFFD then "x"): the name order is the same whatever order
// they were met in, and name-desc is its exact reverse.
TEST(SortResultTest, KeysThatDecodeAlikeAreOrderedByTheirBytes) {
  const std::vector<std::string> ascending = {"\x80",  "\xef\xbf\xbd",  "\xfe", "\xff",
                                              "\x80x", "\xef\xbf\xbdx", "\xffx"};
  // Forward, reversed and scrambled insertion orders must all give one result. This shows that the
  // byte tie-break, not stability, fixes the order.
  const std::vector<std::vector<int>> met_orders = {
      {0, 1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1, 0}, {3, 0, 6, 2, 5, 1, 4}};
  for (const auto& met : met_orders) {
    Tally tally;
    for (int i : met) tally.CheckFile("f." + ascending[i], 1);
    SortResult(tally, SortMode::kNameAscending);
    EXPECT_EQ(Keys(tally), ascending);
    SortResult(tally, SortMode::kNameDescending);
    EXPECT_EQ(Keys(tally), std::vector<std::string>(ascending.rbegin(), ascending.rend()));
  }
}

// Counts are a=5, b=2, c=5, d=1 and sizes a=10, b=1, c=5e9, d=10. Ties keep tally order in both
// directions: a before c for counts and a before d for sizes. So descending is not the reverse of
// ascending.
TEST(SortResultTest, CountAndSizeOrdersAreStable) {
  const struct {
    SortMode mode;
    std::vector<std::string> keys;
  } cases[] = {
      {SortMode::kCountAscending, {"d", "b", "a", "c"}},
      {SortMode::kCountDescending, {"a", "c", "b", "d"}},
      {SortMode::kSizeAscending, {"b", "a", "d", "c"}},
      {SortMode::kSizeDescending, {"c", "a", "d", "b"}},
  };
  for (const auto& c : cases) {
    // Sizes: a and d tie, c holds more than 2^32 bytes.
    Tally tally =
        TallyOfRows({{"a", 5, 10}, {"b", 2, 1}, {"c", 5, 5'000'000'000ULL}, {"d", 1, 10}});
    SortResult(tally, c.mode);
    EXPECT_EQ(Keys(tally), c.keys) << static_cast<int>(c.mode);
    // A stable sort of already-sorted rows must leave them as they are.
    SortResult(tally, c.mode);
    EXPECT_EQ(Keys(tally), c.keys) << "sorting twice changes nothing";
  }
}

// Name order gives a, b, m, z. Sorting by count then puts b, m (count 1) before a, z (count 2),
// keeping the name order within each tie rather than the insertion order z, m, a, b.
TEST(SortResultTest, TiesKeepThePreviousSortsOrder) {
  Tally tally = TallyOfRows({{"z", 2, 0}, {"m", 1, 0}, {"a", 2, 0}, {"b", 1, 0}});
  SortResult(tally, SortMode::kNameAscending);
  SortResult(tally, SortMode::kCountAscending);
  EXPECT_EQ(Keys(tally), (std::vector<std::string>{"b", "m", "a", "z"}));
}

// Sorting must cope with zero rows and with a single row.
TEST(SortResultTest, EmptyAndSingleRowTallies) {
  Tally empty;
  SortResult(empty, SortMode::kSizeDescending);
  EXPECT_TRUE(empty.rows().empty());
  Tally one = TallyOf({{"a.x", 3}});
  SortResult(one, SortMode::kNameDescending);
  EXPECT_EQ(Keys(one), std::vector<std::string>{"x"});
}

// The count is right-aligned after "-- " in 5 columns and the size in 14 with thousands
// separators. For example, 1234 becomes ten spaces and "1,234". The total line sums both columns:
// 3+12+1 = 16 files and 1234+1048576+0 = 1,049,810 bytes.
TEST(ResultLinesTest, HeaderRowsAndTotalAlignInThirtyThreeColumns) {
  Tally tally = TallyOfRows({{"txt", 3, 1234}, {"jpeg", 12, 1048576}});
  tally.CheckFile("README", 0);
  const std::vector<std::string> expected{
      "拡張子,ファイル数,ファイルサイズ",  "---------------------------------",
      "txt    --     3 --          1,234", "jpeg   --    12 --      1,048,576",
      "なし   --     1 --              0", "---------------------------------",
      "合計   --    16 --      1,049,810",
  };
  EXPECT_EQ(ResultLines(tally), expected);
  // Only the row lines and the total are width-checked; indices 0, 1 and 5 are the header and the
  // two rules.
  for (std::size_t i = 2; i < expected.size(); ++i) {
    if (i != 5) {
      EXPECT_EQ(DisplayWidth(expected[i]), 33) << expected[i];
    }
  }
}

// Each output is the header, a rule, the rows, a rule and the total. So row i sits at index i+2
// and the total is last.
TEST(ResultLinesTest, PadsAndOverlongFields) {
  const struct {
    const char* what;
    std::vector<RowCase> rows;
    std::vector<std::string> body;  // row lines, then the total line
  } cases[] = {
      {"empty tally: the total's negative pad gives none",
       {},
       {"合計 --       -- " + std::string(13, ' ') + "0"}},
      {"one-character keys",
       {{"c", 1, 1}, {"h", 1, 2}},
       {"c   --     1 --              1", "h   --     1 --              2",
        "合計 --     2 --              3"}},
      {"six-digit count and 15-character size move the fields right",
       {{"big", 123456, 100'000'000'000ULL}},
       {"big   -- 123456 -- 100,000,000,000", "合計  -- 123456 -- 100,000,000,000"}},
      {"a key wider than the column gets no pad",
       {{"ｘｙｚｗ", 1, 0}, {"a", 1, 0}},
       {"ｘｙｚｗ --     1 --              0", "a      --     1 --              0",
        "合計   --     2 --              0"}},
  };
  for (const auto& c : cases) {
    Tally tally = TallyOfRows(c.rows);
    const auto lines = ResultLines(tally);
    // Three lines more than `body`: the header and the two rules.
    ASSERT_EQ(lines.size(), c.body.size() + 3) << c.what;
    for (std::size_t i = 0; i + 1 < c.body.size(); ++i)
      EXPECT_EQ(lines[i + 2], c.body[i]) << c.what;
    EXPECT_EQ(lines.back(), c.body.back()) << c.what;
  }
  // With only the no-extension row, index 2 is that row, index 3 the second rule and index 4 the
  // total.
  Tally none_only;
  none_only.CheckFile("README", 5);
  EXPECT_EQ(ResultLines(none_only)[2], "なし --     1 --              5");
  EXPECT_EQ(ResultLines(none_only)[4], "合計 --     1 --              5");
}

// A tab in a key and a byte that does not decode both show as U+FFFD and keep one column. The
// empty key shows as blanks.
TEST(ResultLinesTest, EmptyKeyAndControlCharactersStayInTheirColumns) {
  Tally tally;
  tally.CheckFile("notes.", 0);
  tally.CheckFile("bad.a\tb", 1);
  // The literal is split because "\x83e" would be read as a single hex escape, which would swallow
  // the 'e'.
  tally.CheckFile(
      "sjis.\x83"
      "e",
      2);
  const auto lines = ResultLines(tally);
  EXPECT_EQ(lines[2], "      --     1 --              0");
  EXPECT_EQ(lines[3], "a\uFFFDb   --     1 --              1");
  EXPECT_EQ(lines[4], "\uFFFDe    --     1 --              2");
  // Even the blank-keyed row must end without a trailing space, and no line may carry CR, LF or
  // tab.
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n\t"), std::string::npos);
    EXPECT_NE(line.back(), ' ');
  }
}

// `TableText` ends every line, the last included, with CRLF. `TsvText` writes plain digits without
// separators.
TEST(ClipboardTextTest, TableAndTsvTextsOfOneRow) {
  Tally tally = TallyOfRows({{"txt", 3, 1234}});
  EXPECT_EQ(TableText(tally),
            "拡張子,ファイル数,ファイルサイズ\r\n"
            "---------------------------------\r\n"
            "txt   --     3 --          1,234\r\n"
            "---------------------------------\r\n"
            "合計  --     3 --          1,234\r\n");
  EXPECT_EQ(TsvText(tally), "拡張子\tファイル数\tファイルサイズ\r\ntxt\t3\t1234\r\n");
}

// 4294967296 is 2^32 and must come out in full. A key whose first character is '=', '+', '-' or
// '@' gets a leading apostrophe, while "x=y" is left alone. A tab inside a key becomes U+FFFD so
// the TSV columns stay intact.
TEST(ClipboardTextTest, TsvWritesExactDigitsAndGuardsFormulas) {
  Tally tally;
  tally.CheckFile("a.big", 4294967296ULL);
  tally.CheckFile("a.empty", 0);
  tally.CheckFile("a.=cmd", 1);
  tally.CheckFile("a.+1", 1);
  tally.CheckFile("a.-x", 1);
  tally.CheckFile("a.@y", 1);
  tally.CheckFile("a.x=y", 1);
  tally.CheckFile("a.t\tab", 1);
  tally.CheckFile("README", 1);
  EXPECT_EQ(TsvText(tally),
            "拡張子\tファイル数\tファイルサイズ\r\n"
            "big\t1\t4294967296\r\n"
            "empty\t1\t0\r\n"
            "'=cmd\t1\t1\r\n"
            "'+1\t1\t1\r\n"
            "'-x\t1\t1\r\n"
            "'@y\t1\t1\r\n"
            "x=y\t1\t1\r\n"
            "t\uFFFDab\t1\t1\r\n"
            "なし\t1\t1\r\n");
  EXPECT_NE(TableText(tally).find("big     --     1 --  4,294,967,296\r\n"), std::string::npos);
  EXPECT_EQ(TsvText(Tally()), "拡張子\tファイル数\tファイルサイズ\r\n");
  // The second argument replaces the CRLF line ending.
  EXPECT_EQ(TsvText(TallyOfRows({{"a", 1, 2}}), "\n"),
            "拡張子\tファイル数\tファイルサイズ\na\t1\t2\n");
}

// The two files of key "\x83\t" hold 2^64−1 and 1 bytes, so the row reaches 2^64, past 64 bits.
// `total_bytes` then adds 5e9: 18446744073709551616 + 5000000000 = 18446744078709551616. `raw_key`
// appears only on the row whose key does not decode.
TEST(JsonTextTest, ExactIntegersAndEscapedKeys) {
  Tally tally;
  tally.CheckFile("a.\"q\\", 5'000'000'000ULL);
  tally.CheckFile("b.\x83\t", ~0ULL);
  tally.CheckFile("b.\x83\t", 1);
  // These feed the "directories" and "skipped" counts.
  tally.CountDirectory();
  tally.CountSkipped();
  EXPECT_EQ(JsonText(tally, "/r/", true),
            "{\n"
            "  \"root\": \"/r/\",\n"
            "  \"stopped\": true,\n"
            "  \"directories\": 1,\n"
            "  \"files\": 3,\n"
            "  \"skipped\": 1,\n"
            "  \"total_bytes\": 18446744078709551616,\n"
            "  \"rows\": [\n"
            "    {\"key\": \"\\\"q\\\\\", \"category\": \"その他\", \"count\": 1, "
            "\"bytes\": 5000000000},\n"
            "    {\"key\": \"\uFFFD\\u0009\", \"category\": \"その他\", \"count\": 2, \"bytes\": "
            "18446744073709551616, "
            "\"raw_key\": \"\\\\x83\\u0009\"}\n"
            "  ]\n"
            "}\n");
  // With no rows the array prints as "[]" on the "rows" line.
  EXPECT_NE(JsonText(Tally(), "/", false).find("\"rows\": []\n"), std::string::npos);
}

// Rows whose keys do not decode keep "key" as shown and tell their bytes apart in "raw_key".
TEST(JsonTextTest, KeysThatDoNotDecodeCarryTheirBytes) {
  // A real U+FFFD ("\xef\xbf\xbd") decodes, so it gets no `raw_key`, while "\xfe" shows the same
  // key and gets one. In `raw_key` a backslash from the name is doubled before bytes are written
  // as \xNN. For example, backslash, E3, 81 gives \\\xe3\x81, so a name's own "\x" cannot pass for
  // an escape. Characters that decode, such as é, stay as they are.
  const struct {
    std::string key;
    std::string row;
  } cases[] = {
      {"\xfe", R"({"key": "�", "category": "その他", "count": 1, "bytes": 0, "raw_key": "\\xfe"})"},
      {"\xff", R"({"key": "�", "category": "その他", "count": 1, "bytes": 0, "raw_key": "\\xff"})"},
      {"\xef\xbf\xbd", R"({"key": "�", "category": "その他", "count": 1, "bytes": 0})"},
      {"\\\xe3\x81",
       R"({"key": "\\�", "category": "その他", "count": 1, "bytes": 0, "raw_key": "\\\\\\xe3\\x81"})"},
      {"\xc3\xa9\xc3",
       R"({"key": "é�", "category": "その他", "count": 1, "bytes": 0, "raw_key": "é\\xc3"})"},
      {"tab\t", R"({"key": "tab\u0009", "category": "その他", "count": 1, "bytes": 0})"},
  };
  for (const auto& c : cases) {
    Tally tally;
    tally.CheckFile("f." + c.key, 0);
    EXPECT_NE(JsonText(tally, "/", false).find("    " + c.row + "\n"), std::string::npos)
        << JsonText(tally, "/", false);
  }
}

// The same for every other text of the JSON outputs that comes from a name: the root, and the
// key and paths of the file list.
TEST(JsonTextTest, RootsAndPathsThatDoNotDecodeCarryTheirBytes) {
  EXPECT_NE(JsonText(Tally(), "/r/\xfe/", false)
                .find("  \"root\": \"/r/\uFFFD/\", \"raw_root\": \"/r/\\\\xfe/\",\n"),
            std::string::npos);
  EXPECT_NE(JsonText(Tally(), "/r/", false).find("  \"root\": \"/r/\",\n"), std::string::npos);
  // Each listed path is the root, then the directory, then the name. Every path holding a byte
  // that does not decode carries a `raw_path`, and the count and bytes (2 and 9+3 = 12) cover both
  // files.
  KeyFiles key("\xfe", "/r\xff/");
  key.FileCounted("d/", "a.\xfe", 9);
  key.FileCounted("", "\x83.\xfe", 3);
  EXPECT_EQ(FileListJson(key, "/r\xff/", false),
            "{\n  \"root\": \"/r\uFFFD/\", \"raw_root\": \"/r\\\\xff/\",\n  \"stopped\": false,\n"
            "  \"key\": \"\uFFFD\", \"raw_key\": \"\\\\xfe\",\n  \"category\": \"その他\",\n"
            "  \"count\": 2,\n  \"bytes\": 12,\n"
            "  \"files\": [\n"
            "    {\"path\": \"/r\uFFFD/d/a.\uFFFD\", \"bytes\": 9, \"raw_path\": "
            "\"/r\\\\xff/d/a.\\\\xfe\"},\n"
            "    {\"path\": \"/r\uFFFD/\uFFFD.\uFFFD\", \"bytes\": 3, \"raw_path\": "
            "\"/r\\\\xff/\\\\x83.\\\\xfe\"}\n  ]\n}\n");
}

// Shares use two decimals. For example, 3 of 16 files is 18.75, and 1234 of 1,049,810 bytes is
// 0.1175…, shown as 0.12. The zero-byte row shows 0.00 and the total 100.00. The share columns are
// appended to the plain line after " -- ".
TEST(SharesTextTest, ShareColumnsFollowTheDesignedColumns) {
  const Tally tally = TallyOfRows({{"txt", 3, 1234}, {"jpeg", 12, 1048576}, {"なし", 1, 0}});
  const std::vector<std::string> plain = ResultLines(tally);
  const std::vector<std::string> shares = ResultLinesWithShares(tally);
  ASSERT_EQ(shares.size(), plain.size());
  EXPECT_EQ(shares[0], "拡張子,ファイル数,ファイルサイズ,ファイル数%,ファイルサイズ%");
  EXPECT_EQ(shares[2], plain[2] + " --  18.75 --   0.12");
  EXPECT_EQ(shares[3], plain[3] + " --  75.00 --  99.88");
  EXPECT_EQ(shares[4], plain[4] + " --   6.25 --   0.00");
  EXPECT_EQ(shares[6], plain[6] + " -- 100.00 -- 100.00");
  // 1 of 4 files and 5 of 20 bytes both give 25.00. The formula guard applies here too.
  EXPECT_EQ(TsvTextWithShares(TallyOfRows({{"=x", 1, 5}, {"c", 3, 15}}), "\n"),
            "拡張子\tファイル数\tファイルサイズ\tファイル数%\tファイルサイズ%\n"
            "'=x\t1\t5\t25.00\t25.00\nc\t3\t15\t75.00\t75.00\n");
  EXPECT_EQ(TsvTextWithShares(Tally{}, "\n"),
            "拡張子\tファイル数\tファイルサイズ\tファイル数%\tファイルサイズ%\n");
}

// In paths, tabs and newlines become U+FFFD, and a path starting with '=' is guarded like a key.
TEST(FileListTextTest, TsvLinesSummaryAndJson) {
  const std::vector<ListedFile> files = {
      {5000, "/r/a\tb.mp4"}, {7, "=cmd.mp4"}, {0, "/r/x\ny.mp4"}};
  EXPECT_EQ(FileListTsv(files, "\r\n", true),
            "ファイルサイズ\tパス\r\n5000\t/r/a\xEF\xBF\xBD"
            "b.mp4\r\n7\t'=cmd.mp4\r\n"
            "0\t/r/x\xEF\xBF\xBDy.mp4\r\n");
  // The size is right-aligned in 18 columns, followed by two spaces and then the path.
  EXPECT_EQ(FileListLine(files[0]),
            "             5,000  /r/a\xEF\xBF\xBD"
            "b.mp4");
  // 3 of 12 files is 25.00%, 5007 of 10014 bytes is 50.00%, and the average is 5007 / 3 = 1669.
  EXPECT_EQ(FileListSummary("mp4", 3, 5007, {2, 12, 10014}),
            "拡張子:mp4 ファイル数:3 (25.00%) ファイルサイズ:5,007 (50.00%) 平均サイズ:1,669");
  // With a limit of 1, only the largest file (9 bytes) is listed, while "count" and "bytes" still
  // cover both files: 2 and 12.
  KeyFiles key("mp4", "/r/", 1);
  key.FileCounted("", "a\"b.mp4", 3);
  key.FileCounted("d/", "c.mp4", 9);
  EXPECT_EQ(
      FileListJson(key, "/r/", true),
      "{\n  \"root\": \"/r/\",\n  \"stopped\": true,\n  \"key\": \"mp4\",\n  \"category\": "
      "\"動画\",\n"
      "  \"count\": 2,\n"
      "  \"bytes\": 12,\n  \"files\": [\n    {\"path\": \"/r/d/c.mp4\", \"bytes\": 9}\n  ]\n}\n");
}

// The round trip must restore keys holding quotes, backslashes, tabs, full-width letters and
// undecodable bytes before a backslash. The two ~0 files give a size of 2^65−2, beyond 64 bits,
// which must also come back exactly.
TEST(CompareTest, SavedRunsReadBackExactly) {
  Tally tally = TallyOfRows(
      {{"txt", 2, 10}, {"a\"b\\c\td", 1, 7}, {"ＴＸＴ", 1, 3}, {"\xfe\\", 1, 1}, {"\xff\\", 1, 2}});
  tally.CheckFile("big.iso", ~0ULL);
  tally.CheckFile("big2.iso", ~0ULL);
  std::string error;
  const auto run = ParseSavedRun(JsonText(tally, "/r/", false, 4), error);
  ASSERT_TRUE(run) << error;
  ASSERT_EQ(run->rows.size(), tally.rows().size());
  for (std::size_t i = 0; i < tally.rows().size(); ++i) {
    EXPECT_EQ(run->rows[i].key, tally.rows()[i].key);
    EXPECT_EQ(run->rows[i].count, tally.rows()[i].count);
    EXPECT_EQ(run->rows[i].size, tally.rows()[i].size);
  }
  const std::string row = R"({"key": "x", "count": 1, "bytes": 1})";
  const struct {
    std::string json;
    const char* error_start;
  } bad[] = {
      {"", "not valid JSON at byte 0"},
      {std::string("\0\0\0", 3), "not valid JSON at byte 0"},
      {"  {\"rows\": x", "not valid JSON at byte 11"},
      {"[]", "expected an object"},
      {"7", "expected an object"},
      {R"({"rows": [{"key": "x", "count": 1}]})", "a row without key, count or bytes"},
      {R"({"rows": [{"key": "x", "count": -1, "bytes": 1}]})", "a row's count is not a whole"},
      {R"({"rows": [{"key": "x", "count": 1.5, "bytes": 1}]})", "a row's count is not a whole"},
      {R"({"rows": [{"key": 5, "count": 1, "bytes": 1}]})", "a row's key is not a string"},
      {R"({"rows": [{"key": ["x"], "count": 1, "bytes": 1}]})", "a row's key is not a string"},
      {R"({"rows": [{"key": "x", "count": 18446744073709551616, "bytes": 1}]})",
       "a row's count is too large"},
      {R"({"rows": [{"key": "x", "count": 1, "bytes": 340282366920938463463374607431768211456}]})",
       "a row's bytes is too large"},
      {R"({"root": "/"})", "no rows"},
      {R"({"rows": []} x)", "not valid JSON at byte 13"},
      {R"({"rows": [{"key": "\q"}]})", "not valid JSON"},
      {R"({"rows": [)", "not valid JSON"},
      {R"({"rows": [1]})", "a row is not an object"},
      {R"({"rows": [[]]})", "a row is not an object"},
      {R"({"rows": [{"key": "x", "count": 1, "bytes": 1, "raw_key": "\\xg1"}]})",
       "a row's raw_key is bad"},
      // Summed, they could wrap; a saved run never has them.
      {"{\"rows\": [" + row + ", " + row + "]}", "the key \"x\" appears twice"},
      {R"({"rows": [{"key": "x", "key": "y", "count": 1, "bytes": 1}]})",
       "a row names \"key\" twice"},
      {R"({"rows": [], "rows": []})", "the run names \"rows\" twice"},
      {std::string(100000, '['), "expected an object"},
      {"{\"a\": " + std::string(100000, '['), "nested deeper than 64 levels"},
      {"{\"a\": " + std::string(100000, '{'), "not valid JSON"},
  };
  for (const auto& c : bad) {
    std::string why;
    EXPECT_FALSE(ParseSavedRun(c.json, why)) << c.json.substr(0, 80);
    EXPECT_TRUE(why.starts_with(c.error_start)) << c.json.substr(0, 80) << ": " << why;
  }
  // Keys that show alike but differ in bytes are two keys, not one twice.
  std::string why;
  // Both keys show as U+FFFD; their differing `raw_key` values make them two rows, not a
  // duplicate.
  const auto apart =
      ParseSavedRun(R"({"rows": [{"key": "\ufffd", "count": 1, "bytes": 1, "raw_key": "\\xfe"},)"
                    R"( {"key": "\ufffd", "count": 1, "bytes": 2, "raw_key": "\\xff"}]})",
                    why);
  ASSERT_TRUE(apart) << why;
  EXPECT_EQ(apart->rows.size(), 2u);
}

// Reading stops at the first byte that no JSON text starts with, not at the end of the file.
TEST(CompareTest, FilesThatAreNoJsonAreToldFromTheirFirstByte) {
  const struct {
    std::string start;
    bool may_be_json;
  } cases[] = {
      {"", true},
      {" \r\n\t", true},
      {"  {", true},
      {"[", true},
      {"\xEF\xBB\xBF{", true},  // a byte-order mark
      {std::string(65536, '\0'), false},
      {"  x", false},
      {"<html>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MayStartJson(c.start), c.may_be_json) << c.start;
}

// A key present in only one run counts as 0 in the other. Rows sort by the absolute change in
// bytes, largest first, and ties go by key.
TEST(CompareTest, RowsOfBothRunsByAbsoluteChangeOfBytes) {
  SavedRun before;
  before.rows = {{"gone", 2, 500}, {"same", 1, 10}, {"grew", 1, 100}, {"b", 1, 1}};
  const Tally after =
      TallyOfRows({{"same", 1, 10}, {"grew", 3, 400}, {"new", 1, 300}, {"a", 1, 2}});
  const auto rows = CompareRuns(before, after);
  std::vector<std::string> order;
  for (const CompareRow& row : rows) order.push_back(row.key);
  // 500 down; 300 up twice, in key order; then 2 up, 1 down, no change.
  EXPECT_EQ(order, (std::vector<std::string>{"gone", "grew", "new", "a", "b", "same"}));
  // Gains carry a '+', losses a '-', and no change shows a bare 0.
  EXPECT_EQ(
      CompareTsvText(rows, "\n"),
      "拡張子\tファイル数(前)\tファイル数(後)\t差\tファイルサイズ(前)\tファイルサイズ(後)\t差\n"
      "gone\t2\t0\t-2\t500\t0\t-500\ngrew\t1\t3\t+2\t100\t400\t+300\n"
      "new\t0\t1\t+1\t0\t300\t+300\na\t0\t1\t+1\t0\t2\t+2\nb\t1\t0\t-1\t1\t0\t-1\n"
      "same\t1\t1\t0\t10\t10\t0\n");
  const std::string table = CompareTableText(rows, "\n");
  EXPECT_NE(table.find("\ngrew   --       1 --       3 --      +2 --               100 --"
                       "               400 --              +300\n"),
            std::string::npos)
      << table;
}

}  // namespace
}  // namespace kestrum
