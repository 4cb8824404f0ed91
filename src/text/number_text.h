#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/uint128.h"

namespace kestrum {

// Digits grouped in threes with ",", "0" for zero.
std::string SizeText(Uint128 bytes);
void AppendSizeText(std::string& out, Uint128 bytes);

// Plain digits for the table's count column; zero gives the empty text.
std::string CountText(std::uint64_t count);

// Plain digits, "0" for zero.
std::string PlainDigits(std::uint64_t value);

// `text` preceded by spaces up to `width` characters; longer texts are unchanged.
std::string RightAlign(std::string_view text, int width);

}  // namespace kestrum
