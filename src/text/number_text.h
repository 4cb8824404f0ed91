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

// `part` as a share of `whole` in percent with two decimals, rounded half up ("12.34",
// "100.00"); "0.00" when `whole` is zero.
std::string PercentText(Uint128 part, Uint128 whole);

// `bytes` / `count` rounded half up, grouped like SizeText; "0" when `count` is zero.
std::string AverageSizeText(Uint128 bytes, std::uint64_t count);

// `after` - `before` with its sign: "+1,234", "-5", "0"; grouped like SizeText, or plain digits.
std::string DifferenceText(Uint128 before, Uint128 after, bool grouped);

// Appends `text` preceded by spaces up to `width` characters; longer texts go unchanged.
void AppendRightAligned(std::string& out, std::string_view text, int width);

}  // namespace kestrum
