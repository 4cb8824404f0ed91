#include "text/display_width.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <string>

#include "text/unicode.h"

namespace kestrum {
namespace {

class Cp932Converter {
 public:
  Cp932Converter() : cd_(iconv_open("CP932", "UTF-8")) {}
  ~Cp932Converter() {
    if (valid()) iconv_close(cd_);
  }
  Cp932Converter(const Cp932Converter&) = delete;
  Cp932Converter& operator=(const Cp932Converter&) = delete;

  // Bytes of the code point in code page 932, or 0 when the code page lacks it.
  int EncodedLength(char32_t cp) {
    if (!valid()) return 0;
    std::string utf8;
    AppendUtf8(utf8, cp);
    char out[8];
    char* in_ptr = utf8.data();
    std::size_t in_left = utf8.size();
    char* out_ptr = out;
    std::size_t out_left = sizeof out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    const std::size_t result = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
    if (result == static_cast<std::size_t>(-1) || in_left != 0) return 0;
    return static_cast<int>(out_ptr - out);
  }

 private:
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t cd_;
};

int ComputeWidth(char32_t cp) {
  thread_local Cp932Converter converter;
  const int bytes = cp < 0x10000 ? converter.EncodedLength(cp) : 0;
  if (bytes > 0) return bytes;
  return IsEastAsianWide(cp) ? 2 : 1;
}

// Widths of the Basic Multilingual Plane, filled on first use; 0 means not yet known.
std::array<std::atomic<unsigned char>, 0x10000> g_bmp_widths;

}  // namespace

int CodePointWidth(char32_t cp) {
  if (cp < 0x80) return 1;
  if (cp >= 0x10000) return IsEastAsianWide(cp) ? 2 : 1;
  auto& slot = g_bmp_widths[cp];
  int width = slot.load(std::memory_order_relaxed);
  if (width == 0) {
    width = ComputeWidth(cp);
    slot.store(static_cast<unsigned char>(width), std::memory_order_relaxed);
  }
  return width;
}

int DisplayWidth(std::string_view text) {
  int width = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      ++width;
      ++pos;
      continue;
    }
    width += CodePointWidth(DecodeUtf8(text, pos));
  }
  return width;
}

}  // namespace kestrum
