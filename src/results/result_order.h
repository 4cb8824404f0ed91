#pragma once

#include <array>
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

struct SortModeName {
  SortMode mode;
  std::string_view cli_name;  // --sort's value
  std::string_view caption;   // the window's sort list; the list's index is the mode
};

// Every sort mode, in the sort list's order. Front ends, benchmarks and tests take modes, names and
// captions from here; scripts take the names from the CLI's usage text.
inline constexpr std::array<SortModeName, 6> kSortModes = {{
    {SortMode::kNameAscending, "name", "拡張子名（昇順）"},
    {SortMode::kNameDescending, "name-desc", "拡張子名（降順）"},
    {SortMode::kCountAscending, "count", "ファイル数（昇順）"},
    {SortMode::kCountDescending, "count-desc", "ファイル数（降順）"},
    {SortMode::kSizeAscending, "size", "合計サイズ（昇順）"},
    {SortMode::kSizeDescending, "size-desc", "合計サイズ（降順）"},
}};
inline constexpr int kSortModeCount = static_cast<int>(kSortModes.size());
static_assert([] {
  for (int i = 0; i < kSortModeCount; ++i) {
    if (static_cast<int>(kSortModes[i].mode) != i) return false;
  }
  return true;
}());

// Reorders the rows in place and stably: rows that are equal in the mode's column keep their order.
void SortResult(Tally& tally, SortMode mode);

std::optional<SortMode> SortModeNamed(std::string_view cli_name);

}  // namespace kestrum
