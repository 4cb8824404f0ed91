/*
 * Tallies files by extension key into rows and keeps totals in RunCounts. Rows are found through
 * an open-addressing hash index that maps each key to a stable row id. position_ and id_at_
 * translate between ids and row positions, so a reorder rewrites only those tables and never
 * rehashes. CheckFile and AddToKey both go through RowOf, which creates a row the first time a key
 * is met.
 */
#include "scan/tally.h"

#include <algorithm>

#include "text/unicode.h"

namespace kestrum {

void ExtensionKeyInto(std::string_view name, std::string& key) {
  key.clear();
  // The last dot decides: "a.tar.gz" gives "gz", ".bashrc" gives "bashrc", "a." gives an empty
  // key.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    key.assign(kNoExtensionKey);
    return;
  }
  AppendLowered(key, name.substr(dot + 1));
}

std::string ExtensionKey(std::string_view name) {
  std::string key;
  ExtensionKeyInto(name, key);
  return key;
}

void Tally::ResetTally() {
  rows_.clear();
  id_at_.clear();
  position_.clear();
  slots_.clear();
  counts_ = {};
  skipped_ = 0;
}

std::size_t Tally::FindSlot(std::string_view key, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    // An empty slot means the key is absent and belongs here; a half-full table always has one, so
    // the probe ends.
    if (slot.id_plus_one == 0) return i;
    if (slot.hash == hash && rows_[position_[slot.id_plus_one - 1]].key == key) return i;
  }
}

void Tally::GrowIndex() {
  std::vector<Slot> old = std::move(slots_);
  // Entries are reinserted by their stored hash, without reading row keys; the first growth makes
  // 64 slots.
  slots_.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.id_plus_one == 0) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].id_plus_one != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

TallyRow& Tally::RowOf(const std::string& key) {
  const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
  // Checked on every lookup, before any insert: 32 keys fit in 64 slots, and a lookup with 32
  // present doubles the table to 128.
  if ((position_.size() + 1) * 2 > slots_.size()) GrowIndex();
  Slot& slot = slots_[FindSlot(key, hash)];
  if (slot.id_plus_one == 0) {
    const auto id = static_cast<std::uint32_t>(position_.size());
    // Ids are creation numbers, reused only after ResetTally clears everything.
    slot = {hash, id + 1};
    position_.push_back(static_cast<std::uint32_t>(rows_.size()));
    id_at_.push_back(id);
    rows_.push_back({key, 0, 0});
  }
  return rows_[position_[slot.id_plus_one - 1]];
}

void Tally::CheckFile(std::string_view name, std::uint64_t length) {
  ExtensionKeyInto(name, key_buffer_);
  TallyRow& row = RowOf(key_buffer_);
  ++row.count;
  row.size += length;
  ++counts_.files;
  counts_.bytes += length;
}

void Tally::AddToKey(std::string_view key, std::uint64_t count, Uint128 size) {
  key_buffer_.assign(key);
  TallyRow& row = RowOf(key_buffer_);
  row.count += count;
  row.size += size;
  counts_.files += count;
  counts_.bytes += size;
}

void Tally::ApplyOrder(const std::vector<std::uint32_t>& order) {
  std::vector<TallyRow> rows;
  std::vector<std::uint32_t> ids;
  rows.reserve(order.size());
  ids.reserve(order.size());
  for (const std::uint32_t from : order) {
    // StableReorderByKey's order names every position once, so every row moved from is replaced.
    rows.push_back(std::move(rows_[from]));
    ids.push_back(id_at_[from]);
  }
  rows_ = std::move(rows);
  id_at_ = std::move(ids);
  // position_ is rebuilt from the new order, so the unchanged slots still find their rows.
  for (std::uint32_t i = 0; i < id_at_.size(); ++i) position_[id_at_[i]] = i;
}

}  // namespace kestrum
