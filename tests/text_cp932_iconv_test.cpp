// Linux only: the core's code page 932 table against glibc's converter, every BMP code point.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "text/cp932.h"
#include "text/display_width.h"
#include "text/unicode.h"

namespace kestrum {
namespace {

// `text` through the converter; empty when it does not take all of it.
std::string Iconv(iconv_t cd, std::string text) {
  char out[8];
  char* in_ptr = text.data();
  std::size_t in_left = text.size();
  char* out_ptr = out;
  std::size_t out_left = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) return {};
  return in_left == 0 ? std::string(out, out_ptr) : std::string();
}

std::string Utf8Of(char32_t cp) {
  std::string utf8;
  AppendUtf8(utf8, cp);
  return utf8;
}

int IconvLength(iconv_t cd, char32_t cp) { return static_cast<int>(Iconv(cd, Utf8Of(cp)).size()); }

TEST(DisplayWidthTest, TableMatchesGlibcCp932) {
  const iconv_t cd = iconv_open("CP932", "UTF-8");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int mismatches = 0;
  for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const int bytes = IconvLength(cd, cp);
    const int expected = bytes > 0 ? bytes : (IsEastAsianWide(cp) ? 2 : 1);
    if (CodePointWidth(cp) != expected && ++mismatches <= 10) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << ": " << CodePointWidth(cp)
                    << " columns, iconv says " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0);
  iconv_close(cd);
}

// What is written is glibc's bytes for every character whose bytes read back as itself, and
// nothing for the rest.
TEST(TextEncodingTest, Cp932BytesMatchGlibcWhereTheyReadBack) {
  const iconv_t to = iconv_open("CP932", "UTF-8");
  const iconv_t from = iconv_open("UTF-8", "CP932");
  ASSERT_NE(to, reinterpret_cast<iconv_t>(-1));
  ASSERT_NE(from, reinterpret_cast<iconv_t>(-1));
  int mismatches = 0;
  for (char32_t cp = 0; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string bytes = Iconv(to, Utf8Of(cp));
    const bool reads_back = !bytes.empty() && Iconv(from, bytes) == Utf8Of(cp);
    std::string ours;
    const bool written = AppendCp932(ours, cp);
    if ((written != reads_back || (written && ours != bytes)) && ++mismatches <= 10) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << ": written " << written
                    << ", glibc reads back " << reads_back;
    }
  }
  EXPECT_EQ(mismatches, 0);
  iconv_close(to);
  iconv_close(from);
}

}  // namespace
}  // namespace kestrum
