#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/status_text.h"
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

  std::span<const TallyRow> rows() const { return rows_; }
  std::ptrdiff_t ExtLast() const { return static_cast<std::ptrdiff_t>(rows_.size()) - 1; }
  const RunCounts& counts() const { return counts_; }
  std::uint64_t FileCount() const { return counts_.files; }
  std::uint64_t DirCount() const { return counts_.directories; }
  Uint128 TotalSize() const { return counts_.bytes; }
  std::uint64_t SkipCount() const { return skipped_; }

  void CountDirectory() { ++counts_.directories; }
  void CountSkipped() { ++skipped_; }

  // Reorders whole rows stably by `less`; rows appended later go after all of them.
  void StableReorder(const std::function<bool(const TallyRow&, const TallyRow&)>& less);

 private:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const {
      return std::hash<std::string_view>{}(key);
    }
  };
  // The index maps a key to the row's id (its creation number), which a reorder never
  // changes; only the small id-to-position table is rewritten, with no hashing.
  std::vector<TallyRow> rows_;
  std::vector<std::uint32_t> id_at_;     // id of the row at each position
  std::vector<std::uint32_t> position_;  // position of the row with each id
  std::unordered_map<std::string, std::uint32_t, KeyHash, std::equal_to<>> index_;
  RunCounts counts_;
  std::uint64_t skipped_ = 0;
  std::string key_buffer_;
};

}  // namespace kestrum
