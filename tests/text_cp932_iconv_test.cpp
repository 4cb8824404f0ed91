// Linux only: the core's code page 932 table against glibc's converter, every BMP code point.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "text/display_width.h"
#include "text/unicode.h"

namespace kestrum {
namespace {

int IconvLength(iconv_t cd, char32_t cp) {
  std::string utf8;
  AppendUtf8(utf8, cp);
  char out[8];
  char* in_ptr = utf8.data();
  std::size_t in_left = utf8.size();
  char* out_ptr = out;
  std::size_t out_left = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) return 0;
  return in_left == 0 ? static_cast<int>(out_ptr - out) : 0;
}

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

}  // namespace
}  // namespace kestrum
