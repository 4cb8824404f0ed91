#pragma once

#include <cstdint>

#include "text/uint128.h"

namespace kestrum {

// A run's totals: what the walk has entered and filed so far.
struct RunCounts {
  std::uint64_t directories = 0;
  std::uint64_t files = 0;
  Uint128 bytes;
};

}  // namespace kestrum
