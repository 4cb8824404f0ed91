#pragma once

#include <string>
#include <string_view>

namespace kestrum {

// UTF-8 to UTF-16 and back for the Win32 calls. Bytes that do not decode become U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

}  // namespace kestrum
