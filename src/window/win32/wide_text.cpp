#include "window/win32/wide_text.h"

#include "text/utf16.h"

namespace kestrum {

// wchar_t is one UTF-16 unit on Windows; the core's conversion keeps names with lone surrogates
// openable, as the listing does.
std::wstring Utf8ToWide(std::string_view text) {
  const std::u16string units = Utf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

std::string WideToUtf8(std::wstring_view text) {
  return Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

}  // namespace kestrum
