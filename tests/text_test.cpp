#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "scan/status_text.h"
#include "text/byte_order_mark.h"
#include "text/cp932.h"
#include "text/display_width.h"
#include "text/number_text.h"
#include "text/text_encoding.h"
#include "text/uint128.h"
#include "text/unicode.h"
#include "text/utf16.h"

namespace kestrum {
namespace {

const Uint128 kTwoTo64(1, 0);
const Uint128 kMax128(~0ULL, ~0ULL);

TEST(Uint128Test, SumsCarryAcrossSixtyFourBits) {
  Uint128 sum = ~0ULL;
  sum += 1;
  EXPECT_EQ(sum, kTwoTo64);
  EXPECT_LT(Uint128(~0ULL), sum);
  EXPECT_GT(Uint128(1, 0), Uint128(0, ~0ULL));
}

TEST(Uint128Test, DecimalDigits) {
  const struct {
    Uint128 value;
    const char* digits;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {~0ULL, "18446744073709551615"},
      {kTwoTo64, "18446744073709551616"},
      {Uint128(1, 1), "18446744073709551617"},
      {kMax128, "340282366920938463463374607431768211455"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.ToDecimal(), c.digits);
}

TEST(NumberTextTest, SizeTextGroupsInThrees) {
  const struct {
    Uint128 bytes;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {1234, "1,234"},
      {1048576, "1,048,576"},
      {4294967296ULL, "4,294,967,296"},
      {100000000000ULL, "100,000,000,000"},
      {kTwoTo64, "18,446,744,073,709,551,616"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text);
}

TEST(NumberTextTest, CountTextIsEmptyForZero) {
  EXPECT_EQ(CountText(0), "");
  EXPECT_EQ(CountText(12), "12");
  EXPECT_EQ(CountText(1234567), "1234567");
  EXPECT_EQ(PlainDigits(0), "0");
  EXPECT_EQ(PlainDigits(18446744073709551615ULL), "18446744073709551615");
}

TEST(NumberTextTest, RightAlignPadsShortTextsOnly) {
  struct Case {
    const char* text;
    int width;
    const char* aligned;
  };
  const Case cases[] = {{"3", 5, "    3"},
                        {"", 5, "     "},
                        {"12345", 5, "12345"},
                        {"123456", 5, "123456"},
                        {"1,234", 14, "         1,234"},
                        {"なし", 4, "  なし"},
                        {"x", -1, "x"}};
  for (const Case& c : cases) {
    std::string out = "|";  // appended after what is there
    AppendRightAligned(out, c.text, c.width);
    EXPECT_EQ(out, std::string("|") + c.aligned) << c.text << " in " << c.width;
  }
}

TEST(DisplayWidthTest, CodePage932ByteCounts) {
  const struct {
    const char* text;
    int width;
  } cases[] = {
      {"", 0},
      {"txt", 3},
      {"なし", 4},
      {"合計", 4},
      {"ＡＢ", 4},  // full-width letters
      {"ｱｲｳ", 3},   // half-width katakana: one byte each
      {"漢字kana", 8},
      {"\xEF\xBF\xBD", 1},  // U+FFFD, lacking in the code page and not wide
      {"é", 1},             // lacking, narrow
      {"한", 2},            // Hangul, lacking, wide
      {"😀", 2},             // emoji beyond the BMP, wide
      {"\xCC\x81", 1},      // combining accent, lacking, narrow
      {"—", 2},             // em dash: two bytes in the code page
      {"¥", 1},             // yen sign: one byte, the code page's 0x5C
      {"‾", 1},             // overline: one byte, the code page's 0x7E
      {"§", 2},             // section sign: two bytes
      {"\xC2\x80", 1},      // U+0080: lacking, narrow
      {"\xEF\xA3\xB0", 1},  // U+F8F0 (private use): lacking, narrow
      {"①", 2},             // NEC special row
      {"纊", 2},            // IBM extension
      {"～", 2},            // full-width tilde, the code page's 0x8160
      {"〜", 2},            // wave dash: lacking, wide
      {"€", 1},             // lacking, narrow
      {"ｰﾟ", 2},            // half-width sound marks: one byte each
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
}

// Code points no version of Unicode has assigned take the data file's default: wide in the CJK
// ideograph blocks and planes 2 and 3, narrow everywhere else (noncharacters included).
TEST(DisplayWidthTest, UnassignedCodePointsTakeTheDefaultWidth) {
  const struct {
    char32_t code_point;
    int width;
  } cases[] = {
      {0x0378, 1},  {0x05FF, 1},   {0x2FE0, 1},  {0xFFFF, 1},  {0xFFFE, 1},  {0xFDD0, 1},
      {0xE0080, 1}, {0x10FFFE, 1}, {0x1FFFF, 1}, {0x2FFFE, 1}, {0x3FFFF, 1}, {0xFA6E, 2},
      {0x2A6E0, 2}, {0x2FFFD, 2},  {0x3FFFD, 2}, {0x3134B, 2}, {0x4DBF, 2},  {0x9FFF, 2},
      {0x2E80, 2},  {0x3000, 2},   {0xFF01, 2},  {0xF0000, 1}, {0x1F600, 2}, {0x1100, 2},
  };
  for (const auto& c : cases) {
    std::string text;
    AppendUtf8(text, c.code_point);
    EXPECT_EQ(CodePointWidth(c.code_point), c.width)
        << std::hex << static_cast<unsigned>(c.code_point);
    EXPECT_EQ(DisplayWidth(text), c.width) << std::hex << static_cast<unsigned>(c.code_point);
  }
}

TEST(UnicodeTest, MalformedUtf8DecodesToReplacementPerMaximalSubpart) {
  const struct {
    std::string raw;
    const char* shown;
  } cases[] = {
      {"a\x83"
       "e",
       "a\uFFFD"
       "e"},                   // Shift_JIS lead byte
      {"\xE3\x81", "\uFFFD"},  // truncated three-byte sequence
      {"\xE3\x81"
       "a",
       "\uFFFD"
       "a"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"tab\there", "tab\uFFFDhere"},  // control characters
      {std::string("nul\0x", 5), "nul\uFFFDx"},
      {"esc\x1B"
       "lf\n",
       "esc\uFFFDlf\uFFFD"},
      {"\xC2\x85", "\uFFFD"},  // C1 control
      {"ok ü 日本", "ok ü 日本"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownText(c.raw), c.shown);
}

TEST(UnicodeTest, SimpleLowerCaseMapping) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"TXT", "txt"},
      {"ＴＸＴ", "ｔｘｔ"},
      {"ÉÀÜ", "éàü"},
      {"ΣΑΣ", "σασ"},
      {"İ", "i"},
      {"ДОК", "док"},
      {"なし", "なし"},
      {"a\x83"
       "E",
       "a\x83"
       "e"},
  };
  for (const auto& c : cases) {
    std::string lowered;
    AppendLowered(lowered, c.in);
    EXPECT_EQ(lowered, c.out) << c.in;
  }
}

TEST(UnicodeTest, Utf8PrefixNeverCutsASequence) {
  EXPECT_EQ(Utf8Prefix("abc", 5), "abc");
  EXPECT_EQ(Utf8Prefix("abc", 2), "ab");
  EXPECT_EQ(Utf8Prefix("aあい", 4), "aあ");  // あ takes bytes 1..3
  EXPECT_EQ(Utf8Prefix("aあい", 3), "a");
  EXPECT_EQ(Utf8Prefix("😀", 3), "");
  EXPECT_EQ(Utf8Suffix("abc", 2), "bc");
  EXPECT_EQ(Utf8Suffix("aあい", 4), "い");
  EXPECT_EQ(Utf8Suffix("aあい", 6), "あい");
  EXPECT_EQ(Utf8Suffix("😀", 3), "");
}

TEST(UnicodeTest, LongTextsKeepTheirStartAndEnd) {
  EXPECT_EQ(Utf8StartAndEnd("/a/b/", 5), "/a/b/");
  EXPECT_EQ(Utf8StartAndEnd("/abc/def/ghi/", 8), "/abc…ghi/");
  EXPECT_EQ(Utf8StartAndEnd("/あいう/えお/", 8), "/あ…お/");
}

TEST(UnicodeTest, OrdinalUtf16Comparison) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"7z", "avi", -1},
      {"c", "cpp", -1},
      {"mp3", "mp4", -1},
      {"mpeg", "なし", -1},
      {"", "7z", -1},
      {"abc", "abc", 0},
      {"b", "a", 1},
      {"\U0001F600", "\uFF21", -1},  // a surrogate pair sorts below U+FF21 in UTF-16
      {"\uD7FF", "\U0001F600", -1},
  };
  for (const auto& c : cases) {
    const int got = CompareUtf16(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(StatusTextTest, ProgressAndSummaryTexts) {
  EXPECT_EQ(ProgressText("/data/", {1, 0, 0}),
            "現在探索中:/data/\r\nディレクトリ数:1 ファイル数:0 ファイルサイズ:0");
  EXPECT_EQ(RunSummary(false, 0, {12, 345, 1234567}),
            "探索終了\r\nディレクトリ数:12 ファイル数:345 ファイルサイズ:1,234,567");
  EXPECT_EQ(RunSummary(true, 0, {1, 0, 0}),
            "探索中断\r\nディレクトリ数:1 ファイル数:0 ファイルサイズ:0");
  EXPECT_EQ(
      RunSummary(false, 3, {2, 10000, 5}),
      "探索終了 読み取れなかった項目:3\r\nディレクトリ数:2 ファイル数:10000 ファイルサイズ:5");
}

// The whole line fits the terminal's width (wide characters take two columns), so that a
// carriage return can take it back; the path loses its start, never its end.
TEST(StatusTextTest, TerminalProgressFitsTheLineAndKeepsThePathsEnd) {
  const std::string counts = "1 dirs, 0 files, 0 bytes  ";  // 26 columns
  const struct {
    RunCounts counts;
    std::string path;
    std::size_t columns;
    std::string line;
  } cases[] = {
      {{3, 12, 4096}, "/data/", 79, "3 dirs, 12 files, 4,096 bytes  /data/"},
      {{1, 0, 0}, "/a\nb/", 79, counts + "/a\uFFFDb/"},
      {{1, 0, 0}, "/ああいいうう/", 40, counts + "/ああいいうう/"},  // 14 columns fit
      {{1, 0, 0}, "/ああいいうう/", 35, counts + "…いうう/"},        // 8 of 9 columns
      {{1, 0, 0}, "/ああいいうう/", 36, counts + "…いいうう/"},
      {{1, 0, 0},
       "/" + std::string(100, 'x') + "/end/",
       79,
       counts + "…" + std::string(47, 'x') + "/end/"},
      {{123456, 1234567, Uint128(64, 0)},
       "/p/",
       40,
       "123456 dirs, 1234567 files, 1,180,591,62"},  // counts alone overflow: cut
      {{1, 0, 0}, "/abc/", 27, counts + "…"},        // room for the mark alone
  };
  for (const auto& c : cases) {
    const std::string line = TerminalProgressLine(c.counts, c.path, c.columns);
    EXPECT_EQ(line, c.line) << c.path << " " << c.columns;
    EXPECT_LE(TerminalWidth(line), c.columns) << line;
  }
}

TEST(NumberTextTest, SharesAveragesAndDifferences) {
  const Uint128 big(1, 0);  // 2^64
  const struct {
    std::string got;
    std::string want;
  } cases[] = {
      {PercentText(1, 3), "33.33"},
      {PercentText(2, 3), "66.67"},
      {PercentText(1, 8), "12.50"},
      {PercentText(1, 40000), "0.00"},  // a quarter of a hundredth rounds down
      {PercentText(1, 20000), "0.01"},  // exactly half a hundredth rounds up
      {PercentText(5, 5), "100.00"},
      {PercentText(0, 0), "0.00"},
      {PercentText(big, big + big), "50.00"},
      {PercentText(Uint128(~0ULL, ~0ULL), Uint128(~0ULL, ~0ULL)), "100.00"},
      {AverageSizeText(10, 4), "3"},  // 2.5 rounds up
      {AverageSizeText(9, 4), "2"},
      {AverageSizeText(big, 2), "9,223,372,036,854,775,808"},
      {AverageSizeText(7, 0), "0"},
      {DifferenceText(5, 3, false), "-2"},
      {DifferenceText(3, 1003, true), "+1,000"},
      {DifferenceText(7, 7, true), "0"},
      {DifferenceText(big, 0, false), "-18446744073709551616"},
      {DifferenceText(0, big + 1, false), "+18446744073709551617"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(StatusTextTest, ExcludedLine) { EXPECT_EQ(ExcludedLine(3), "除外した項目:3"); }

TEST(Utf16Test, NamesSurviveTheRoundTrip) {
  const struct {
    std::u16string wide;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"report.TXT", "report.TXT"},
      {u"表.ソ", "表.ソ"},
      {u"\U0001F600.bb", "\xF0\x9F\x98\x80.bb"},                           // a surrogate pair
      {std::u16string{u'\xD83D', u'.', u'x'}, "\xED\xA0\xBD.x"},           // lone high surrogate
      {std::u16string{u'a', u'\xDE00'}, "a\xED\xB8\x80"},                  // lone low surrogate
      {std::u16string{u'\xDE00', u'\xD83D'}, "\xED\xB8\x80\xED\xA0\xBD"},  // reversed pair
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.wide), c.utf8) << c.utf8;
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.wide) << c.utf8;
  }
  // Shown, a lone surrogate is U+FFFD: never a raw byte in a table line.
  EXPECT_EQ(ShownText(Utf16ToUtf8(std::u16string(1, u'\xD83D'))).find('\xED'), std::string::npos);
}

TEST(Utf16Test, BytesThatAreNoUtf8BecomeReplacementCharacters) {
  EXPECT_EQ(Utf8ToUtf16("a\x83\x5C"
                        "b"),
            u"a\uFFFD\\b");  // Shift_JIS ソ
  EXPECT_EQ(Utf8ToUtf16("\xFF"), u"\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xE6\x97"), u"\uFFFD");  // cut short
}

TEST(ByteOrderMarkTest, SavedTextsReadAsUtf8WhateverTheirMark) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    std::string bytes;
    std::optional<std::string> utf8;
  } cases[] = {
      {"no mark", "{\"a\":1}", "{\"a\":1}"},
      {"empty", "", ""},
      {"UTF-8 mark", "\xEF\xBB\xBF{\"拡張子\"}", "{\"拡張子\"}"},
      {"UTF-8 mark alone", "\xEF\xBB\xBF", ""},
      {"UTF-16 little-endian", "\xFF\xFE{\0\xE1\x62\r\0\n\0"s, "{拡\r\n"},
      {"UTF-16 big-endian", "\xFE\xFF\0{\x62\xE1"s, "{拡"},
      {"UTF-16 surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
      {"UTF-16 cut in half a unit", "\xFF\xFE{\0\x7D"s, std::nullopt},
      {"a mark only in the middle", "{\xEF\xBB\xBF}", "{\xEF\xBB\xBF}"},
  };
  for (const auto& c : cases) EXPECT_EQ(TextAsUtf8(c.bytes), c.utf8) << c.name;
}

TEST(TextEncodingTest, Cp932WritesWhatReadsBackAndQuestionMarksTheRest) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    std::string utf8;
    std::string bytes;
    std::uint64_t replaced;
  } cases[] = {
      {"ASCII, TAB and CR LF as they are", "a\tb\\~\r\n", "a\tb\\~\r\n", 0},
      {"kanji and kana", "拡張子\tファイル数",
       "\x8A"
       "g\x92\xA3\x8E"
       "q\t\x83t\x83@\x83"
       "C\x83\x8B\x90\x94",
       0},
      // The lead byte of 表 and ソ is followed by 0x5C, the byte of "\\".
      {"trail byte 0x5C", "表ソ", "\x95\\\x83\\", 0},
      {"half-width kana are one byte", "ｱｲｳ", "\xB1\xB2\xB3", 0},
      {"full-width forms", "Ｆｕｌｌ",
       "\x82"
       "e\x82\x95\x82\x8C\x82\x8C",
       0},
      {"Greek and Cyrillic", "Σж", "\x83\xB0\x84w", 0},
      {"IBM extension kanji take the code page's own bytes", "\u2170\u7E8A", "\xFA@\xFA\\", 0},
      {"characters the code page lacks", "aä😀b", "a??b", 2},
      {"written as another character: the wave dash reads as U+FF5E", "〜\u00A5", "??", 2},
      {"U+FF5E itself", "～", "\x81\x60", 0},
      {"bytes that are no UTF-8 show as U+FFFD", "x\xFF\xFEy", "x??y", 2},
      {"empty", "", "", 0},
  };
  for (const auto& c : cases) {
    const EncodedText encoded = EncodeText(c.utf8, Cp932Encoding());
    EXPECT_EQ(encoded.bytes, c.bytes) << c.name;
    EXPECT_EQ(encoded.replaced, c.replaced) << c.name;
  }
}

TEST(TextEncodingTest, Utf8KeepsTheBytesAsTheyAre) {
  for (const std::string text : {"拡張子\t😀\r\n", "a\xFF\xE6\x97z", ""}) {
    const EncodedText encoded = EncodeText(text, Utf8Encoding());
    EXPECT_EQ(encoded.bytes, text);
    EXPECT_EQ(encoded.replaced, 0u);
  }
}

TEST(TextEncodingTest, EncodingsByName) {
  EXPECT_EQ(EncodingNamed("utf-8"), &Utf8Encoding());
  EXPECT_EQ(EncodingNamed("UTF-8"), &Utf8Encoding());
  EXPECT_EQ(EncodingNamed("utf8"), &Utf8Encoding());
  EXPECT_EQ(EncodingNamed("cp932"), &Cp932Encoding());
  EXPECT_EQ(EncodingNamed("CP932"), &Cp932Encoding());
  for (const char* name : {"", "utf-16", "shift_jis", "cp9320", "cp93"})
    EXPECT_EQ(EncodingNamed(name), nullptr) << name;
  EXPECT_EQ(Cp932Encoding().Name(), "code page 932");
}

// Every character written has the byte count the code page measures it by, so the table's
// columns stay where its widths put them; what is not written takes a width of its own.
TEST(TextEncodingTest, Cp932BytesAgreeWithTheWidthsEverywhereInTheBasicPlane) {
  int mismatches = 0;
  int written = 0;
  for (char32_t cp = 0; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string bytes;
    if (!AppendCp932(bytes, cp)) {
      EXPECT_TRUE(bytes.empty());
      continue;
    }
    ++written;
    if (static_cast<int>(bytes.size()) != Cp932Length(cp) && ++mismatches <= 10)
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
  }
  EXPECT_EQ(mismatches, 0);
  // As many as the generator found in glibc's converter: a table cut short writes fewer.
  EXPECT_EQ(written, 9397);
  EXPECT_FALSE(AppendCp932(*std::make_unique<std::string>(), U'\U0001F600'));
}

// A line redrawn in place: escapes clear what the last one left where the terminal takes them;
// elsewhere spaces cover it and nothing but carriage returns moves the cursor.
TEST(StatusTextTest, TerminalLineRedrawsWithAndWithoutEscapes) {
  TerminalLine escapes(true);
  EXPECT_EQ(escapes.Clear(), "");
  EXPECT_EQ(escapes.Draw("12 files /data/"), "\r\033[K12 files /data/");
  EXPECT_EQ(escapes.Draw("3 /a/"), "\r\033[K3 /a/");
  EXPECT_EQ(escapes.Clear(), "\r\033[K");
  EXPECT_EQ(escapes.Clear(), "");

  TerminalLine plain(false);
  EXPECT_EQ(plain.Clear(), "");
  EXPECT_EQ(plain.Draw("12 files /データ/"), "\r12 files /データ/");  // 17 columns
  EXPECT_EQ(plain.Draw("3 /a/"), "\r3 /a/" + std::string(12, ' '));
  EXPECT_EQ(plain.Draw("4 /abcdefg/"), "\r4 /abcdefg/");  // longer: nothing to cover
  EXPECT_EQ(plain.Clear(), "\r" + std::string(11, ' ') + "\r");
  EXPECT_EQ(plain.Clear(), "");
  EXPECT_EQ(plain.Draw("x"), "\rx");
}

}  // namespace
}  // namespace kestrum
