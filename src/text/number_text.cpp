/*
 * Formats totals for display: grouped sizes, plain counts, percentages, averages and signed
 * differences. Values beyond 64 bits go through Uint128's limb division or, for arithmetic,
 * through the compiler's 128-bit integer type.
 */
#include "text/number_text.h"

#include <algorithm>
#include <charconv>

#include "text/unicode.h"

namespace kestrum {

std::string Uint128::ToDecimal() const {
  if (hi_ == 0) return std::to_string(lo_);
  // Divide by ten over 32-bit limbs; the remainder stays below ten, so each step fits 64 bits.
  std::uint32_t limbs[4] = {static_cast<std::uint32_t>(hi_ >> 32), static_cast<std::uint32_t>(hi_),
                            static_cast<std::uint32_t>(lo_ >> 32), static_cast<std::uint32_t>(lo_)};
  std::string reversed;
  auto is_zero = [&limbs] { return (limbs[0] | limbs[1] | limbs[2] | limbs[3]) == 0; };
  // Long division from the most significant limb yields one digit per pass, least significant
  // first, hence the reversal at the end.
  while (!is_zero()) {
    std::uint64_t rem = 0;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t current = (rem << 32) | limb;
      limb = static_cast<std::uint32_t>(current / 10);
      rem = current % 10;
    }
    reversed.push_back(static_cast<char>('0' + rem));
  }
  return {reversed.rbegin(), reversed.rend()};
}

std::string PlainDigits(std::uint64_t value) { return std::to_string(value); }

std::string CountText(std::uint64_t count) {
  return count == 0 ? std::string() : PlainDigits(count);
}

std::string SizeText(Uint128 bytes) {
  std::string grouped;
  AppendSizeText(grouped, bytes);
  return grouped;
}

void AppendSizeText(std::string& out, Uint128 bytes) {
  // Twenty characters hold the largest 64-bit value, 18446744073709551615.
  char buffer[20];
  std::string long_digits;
  std::string_view digits;
  if (bytes.high() == 0) {
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, bytes.low()).ptr;
    digits = std::string_view(buffer, static_cast<std::size_t>(end - buffer));
  } else {
    long_digits = bytes.ToDecimal();
    digits = long_digits;
  }
  // The first group takes the leftover digits: "1234567" has 7 digits, lead 1, so commas go before
  // indexes 1 and 4, giving "1,234,567".
  const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out.reserve(out.size() + digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i >= lead && (i - lead) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
}

void AppendRightAligned(std::string& out, std::string_view text, int width) {
  // Pads by code point count, not by display width.
  const auto length = static_cast<int>(CodePointCount(text));
  out.append(static_cast<std::size_t>(std::max(0, width - length)), ' ');
  out.append(text);
}

namespace {

__extension__ typedef unsigned __int128 Wide;

Wide ToWide(Uint128 value) { return (static_cast<Wide>(value.high()) << 64) | value.low(); }

}  // namespace

std::string PercentText(Uint128 part, Uint128 whole) {
  Wide p = ToWide(part);
  Wide w = ToWide(whole);
  if (w == 0) return "0.00";
  // Scaling by 20000 must not overflow; shares lose nothing visible from the shift.
  while (w >> 112 != 0 || p >> 112 != 0) {
    // Below 2^112, p times 20000 (under 2^15) stays below 2^127, and halving both keeps their
    // ratio.
    p >>= 1;
    w >>= 1;
  }
  // Adding w before dividing by 2w rounds half up: part 1 of 3 gives (20000 + 3) / 6 = 3333, shown
  // "33.33"; hundredths 1205 would show "12.05" through the ".0" branch.
  const Wide hundredths = (p * 20000 + w) / (2 * w);
  const auto whole_part = static_cast<std::uint64_t>(hundredths / 100);
  const auto fraction = static_cast<unsigned>(hundredths % 100);
  return std::to_string(whole_part) + (fraction < 10 ? ".0" : ".") + std::to_string(fraction);
}

std::string AverageSizeText(Uint128 bytes, std::uint64_t count) {
  if (count == 0) return "0";
  // Adding half the count rounds half up: 5 bytes over 2 files gives (5 + 1) / 2 = 3.
  const Wide average = (ToWide(bytes) + count / 2) / count;
  return SizeText(
      Uint128(static_cast<std::uint64_t>(average >> 64), static_cast<std::uint64_t>(average)));
}

std::string DifferenceText(Uint128 before, Uint128 after, bool grouped) {
  if (before == after) return "0";
  const bool grew = after > before;
  // Subtracting the smaller from the larger keeps Uint128 from wrapping.
  const Uint128 change = grew ? after - before : before - after;
  // Appended, not prepended: GCC 12 warns falsely about `"+" + std::string` when it inlines it.
  std::string text(1, grew ? '+' : '-');
  // Ungrouped output uses ToDecimal, which has no separators.
  text += grouped ? SizeText(change) : change.ToDecimal();
  return text;
}

}  // namespace kestrum
