#pragma once

#include <string>
#include <string_view>

namespace kestrum {

// UTF-8 to UTF-16 and back for the Win32 calls, as the core converts names and paths.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

}  // namespace kestrum
