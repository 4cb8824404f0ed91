#pragma once

#include <string>
#include <string_view>

namespace kestrum {

// UTF-16 <-> UTF-8 for the names and paths of Windows. A lone surrogate (a name Windows allows)
// is written as its own three-byte sequence and read back as the same unit, so that every name
// survives the round trip and can be opened again; shown, it reads as U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Malformed bytes that are no such sequence become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace kestrum
