#include "scan/tally.h"

#include <algorithm>

#include "text/unicode.h"

namespace kestrum {

void ExtensionKeyInto(std::string_view name, std::string& key) {
  key.clear();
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
  index_.clear();
  counts_ = {};
  skipped_ = 0;
}

void Tally::CheckFile(std::string_view name, std::uint64_t length) {
  ExtensionKeyInto(name, key_buffer_);
  auto found = index_.find(std::string_view(key_buffer_));
  if (found == index_.end()) {
    const auto id = static_cast<std::uint32_t>(position_.size());
    found = index_.emplace(key_buffer_, id).first;
    position_.push_back(static_cast<std::uint32_t>(rows_.size()));
    id_at_.push_back(id);
    rows_.push_back({key_buffer_, 0, 0});
  }
  TallyRow& row = rows_[position_[found->second]];
  ++row.count;
  row.size += length;
  ++counts_.files;
  counts_.bytes += length;
}

void Tally::StableReorder(const std::function<bool(const TallyRow&, const TallyRow&)>& less) {
  // Rows travel with their ids, so the index needs no hashing afterwards.
  struct Entry {
    TallyRow row;
    std::uint32_t id;
  };
  std::vector<Entry> entries;
  entries.reserve(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i)
    entries.push_back({std::move(rows_[i]), id_at_[i]});
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const Entry& a, const Entry& b) { return less(a.row, b.row); });
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    rows_[i] = std::move(entries[i].row);
    id_at_[i] = entries[i].id;
    position_[entries[i].id] = i;
  }
}

}  // namespace kestrum
