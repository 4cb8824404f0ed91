#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace kestrum {

// Exact byte totals: 64-bit file lengths summed without overflow, on every compiler.
class Uint128 {
 public:
  constexpr Uint128() = default;
  constexpr Uint128(std::uint64_t low) : lo_(low) {}  // NOLINT: implicit on purpose
  constexpr Uint128(std::uint64_t high, std::uint64_t low) : hi_(high), lo_(low) {}

  constexpr Uint128& operator+=(Uint128 other) {
    const std::uint64_t low = lo_ + other.lo_;
    hi_ += other.hi_ + (low < lo_ ? 1 : 0);
    lo_ = low;
    return *this;
  }
  friend constexpr Uint128 operator+(Uint128 a, Uint128 b) { return a += b; }
  // Wraps below zero like the built-in unsigned types; callers subtract the smaller.
  constexpr Uint128& operator-=(Uint128 other) {
    const std::uint64_t low = lo_ - other.lo_;
    hi_ -= other.hi_ + (lo_ < other.lo_ ? 1 : 0);
    lo_ = low;
    return *this;
  }
  friend constexpr Uint128 operator-(Uint128 a, Uint128 b) { return a -= b; }
  friend constexpr bool operator==(Uint128, Uint128) = default;
  friend constexpr std::strong_ordering operator<=>(Uint128 a, Uint128 b) {
    if (a.hi_ != b.hi_) return a.hi_ <=> b.hi_;
    return a.lo_ <=> b.lo_;
  }

  constexpr std::uint64_t high() const { return hi_; }
  constexpr std::uint64_t low() const { return lo_; }

  // Plain decimal digits, "0" for zero.
  std::string ToDecimal() const;

 private:
  std::uint64_t hi_ = 0;
  std::uint64_t lo_ = 0;
};

}  // namespace kestrum
