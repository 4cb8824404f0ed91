#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/run_counts.h"
#include "text/uint128.h"

namespace kestrum {

inline constexpr std::string_view kNoExtensionKey = "なし";

// The row key of a file name: its lower-cased extension, "" for a trailing ".", or "なし".
std::string ExtensionKey(std::string_view name);
void ExtensionKeyInto(std::string_view name, std::string& key);

struct TallyRow {
  std::string key;
  std::uint64_t count = 0;
  Uint128 size;
};

// Files per extension, rows in the order their keys were first met unless reordered.
class Tally {
 public:
  void ResetTally();
  // Files one file, whose length the caller has already read.
  void CheckFile(std::string_view name, std::uint64_t length);
  // Adds files under a key as they are, for tallies regrouped from another one.
  void AddToKey(std::string_view key, std::uint64_t count, Uint128 size);

  std::span<const TallyRow> rows() const { return rows_; }
  std::ptrdiff_t ExtLast() const { return static_cast<std::ptrdiff_t>(rows_.size()) - 1; }
  const RunCounts& counts() const { return counts_; }
  std::uint64_t FileCount() const { return counts_.files; }
  std::uint64_t DirCount() const { return counts_.directories; }
  Uint128 TotalSize() const { return counts_.bytes; }
  std::uint64_t SkipCount() const { return skipped_; }

  void CountDirectory() { ++counts_.directories; }
  void CountSkipped() { ++skipped_; }
  // A regrouped tally takes over the walk's directory and skipped counts.
  void AddWalkCounts(std::uint64_t directories, std::uint64_t skipped) {
    counts_.directories += directories;
    skipped_ += skipped;
  }

  // Reorders whole rows stably by `less` on keys that `key_of` makes once per row: the sort
  // moves small keys, not rows. A key may point into its row; rows stay in place until the keys
  // are sorted. Rows appended later go after all of them.
  template <typename KeyOf, typename Less>
  void StableReorderByKey(KeyOf key_of, Less less) {
    using Key = decltype(key_of(rows_.front()));
    std::vector<std::pair<Key, std::uint32_t>> keyed;
    keyed.reserve(rows_.size());
    for (std::uint32_t i = 0; i < rows_.size(); ++i) keyed.emplace_back(key_of(rows_[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&less](const auto& a, const auto& b) { return less(a.first, b.first); });
    std::vector<std::uint32_t> order;
    order.reserve(keyed.size());
    for (const auto& entry : keyed) order.push_back(entry.second);
    ApplyOrder(order);
  }

 private:
  void ApplyOrder(const std::vector<std::uint32_t>& order);

  // An open-addressing index from key to row id (its creation number), which a reorder never
  // changes; only the small id-to-position table is rewritten, with no hashing. A slot keeps the
  // key's hash, so a probe reads the row only when the hashes agree.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t id_plus_one = 0;  // 0: empty
  };
  std::size_t FindSlot(std::string_view key, std::uint32_t hash) const;
  TallyRow& RowOf(const std::string& key);
  void GrowIndex();

  std::vector<TallyRow> rows_;
  std::vector<std::uint32_t> id_at_;     // id of the row at each position
  std::vector<std::uint32_t> position_;  // position of the row with each id
  std::vector<Slot> slots_;              // a power of two long, at most half full
  RunCounts counts_;
  std::uint64_t skipped_ = 0;
  std::string key_buffer_;
};

}  // namespace kestrum
