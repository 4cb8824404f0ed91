#include "results/result_order.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "text/unicode.h"

namespace kestrum {

namespace {

// A key's first 8 bytes, big-endian. Where both are ASCII and differ, they order two keys as
// their UTF-16 code units do; otherwise the whole keys are compared.
struct NameKey {
  std::uint64_t prefix;
  bool ascii;
  const std::string* key;
};

NameKey NameKeyOf(const TallyRow& row) {
  NameKey name{0, true, &row.key};
  for (std::size_t k = 0; k < 8; ++k) {
    const auto c = k < row.key.size() ? static_cast<unsigned char>(row.key[k]) : 0U;
    name.ascii = name.ascii && c < 0x80;
    name.prefix = (name.prefix << 8) | c;
  }
  return name;
}

// A total order: keys that decode to the same text (different bytes that do not decode, or such
// bytes against a real U+FFFD) are ordered by their bytes, so name-desc is name reversed and
// neither depends on the order in which the keys were met.
bool NameLess(const NameKey& a, const NameKey& b) {
  if (a.ascii && b.ascii && a.prefix != b.prefix) return a.prefix < b.prefix;
  if (const int order = CompareUtf16(*a.key, *b.key); order != 0) return order < 0;
  return std::string_view(*a.key) < std::string_view(*b.key);
}

std::uint64_t CountOf(const TallyRow& row) { return row.count; }
Uint128 SizeOf(const TallyRow& row) { return row.size; }

}  // namespace

void SortResult(Tally& tally, SortMode mode) {
  switch (mode) {
    case SortMode::kNameAscending:
      return tally.StableReorderByKey(
          NameKeyOf, [](const NameKey& a, const NameKey& b) { return NameLess(a, b); });
    case SortMode::kNameDescending:
      return tally.StableReorderByKey(
          NameKeyOf, [](const NameKey& a, const NameKey& b) { return NameLess(b, a); });
    case SortMode::kCountAscending:
      return tally.StableReorderByKey(CountOf,
                                      [](std::uint64_t a, std::uint64_t b) { return a < b; });
    case SortMode::kCountDescending:
      return tally.StableReorderByKey(CountOf,
                                      [](std::uint64_t a, std::uint64_t b) { return a > b; });
    case SortMode::kSizeAscending:
      return tally.StableReorderByKey(SizeOf,
                                      [](const Uint128& a, const Uint128& b) { return a < b; });
    case SortMode::kSizeDescending:
      return tally.StableReorderByKey(SizeOf,
                                      [](const Uint128& a, const Uint128& b) { return a > b; });
  }
}

std::optional<SortMode> SortModeNamed(std::string_view cli_name) {
  for (const SortModeName& names : kSortModes) {
    if (names.cli_name == cli_name) return names.mode;
  }
  return std::nullopt;
}

}  // namespace kestrum
