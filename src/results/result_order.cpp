#include "results/result_order.h"

#include "text/unicode.h"

namespace kestrum {

void SortResult(Tally& tally, SortMode mode) {
  switch (mode) {
    case SortMode::kNameAscending:
      return tally.StableReorder(
          [](const TallyRow& a, const TallyRow& b) { return CompareUtf16(a.key, b.key) < 0; });
    case SortMode::kNameDescending:
      return tally.StableReorder(
          [](const TallyRow& a, const TallyRow& b) { return CompareUtf16(a.key, b.key) > 0; });
    case SortMode::kCountAscending:
      return tally.StableReorder(
          [](const TallyRow& a, const TallyRow& b) { return a.count < b.count; });
    case SortMode::kCountDescending:
      return tally.StableReorder(
          [](const TallyRow& a, const TallyRow& b) { return a.count > b.count; });
    case SortMode::kSizeAscending:
      return tally.StableReorder(
          [](const TallyRow& a, const TallyRow& b) { return a.size < b.size; });
    case SortMode::kSizeDescending:
      return tally.StableReorder(
          [](const TallyRow& a, const TallyRow& b) { return a.size > b.size; });
  }
}

std::optional<SortMode> SortModeNamed(std::string_view name) {
  constexpr std::string_view kNames[] = {"name",       "name-desc", "count",
                                         "count-desc", "size",      "size-desc"};
  for (int i = 0; i < 6; ++i) {
    if (kNames[i] == name) return static_cast<SortMode>(i);
  }
  return std::nullopt;
}

}  // namespace kestrum
