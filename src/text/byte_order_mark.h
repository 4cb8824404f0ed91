#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrum {

// A saved text as UTF-8, whichever byte-order mark it begins with: UTF-8's is dropped, UTF-16
// (little- or big-endian, as Windows PowerShell 5.1's `>` writes) is converted; text without a
// mark is taken as it is. Empty when UTF-16 text ends in half a unit.
std::optional<std::string> TextAsUtf8(std::string_view bytes);

}  // namespace kestrum
