#pragma once

#include <optional>
#include <string_view>

#include "scan/tally.h"

namespace kestrum {

enum class SortMode {
  kNameAscending = 0,
  kNameDescending = 1,
  kCountAscending = 2,
  kCountDescending = 3,
  kSizeAscending = 4,
  kSizeDescending = 5,
};

// Reorders the rows in place and stably: rows that are equal in the mode's column keep their order.
void SortResult(Tally& tally, SortMode mode);

// The command-line names: name, name-desc, count, count-desc, size, size-desc.
std::optional<SortMode> SortModeNamed(std::string_view name);

}  // namespace kestrum
