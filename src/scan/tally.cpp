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
  index_.clear();
  counts_ = {};
  skipped_ = 0;
}

void Tally::CheckFile(std::string_view name, std::uint64_t length) {
  ExtensionKeyInto(name, key_buffer_);
  auto found = index_.find(std::string_view(key_buffer_));
  if (found == index_.end()) {
    found = index_.emplace(key_buffer_, rows_.size()).first;
    rows_.push_back({key_buffer_, 0, 0});
  }
  TallyRow& row = rows_[found->second];
  ++row.count;
  row.size += length;
  ++counts_.files;
  counts_.bytes += length;
}

void Tally::StableReorder(const std::function<bool(const TallyRow&, const TallyRow&)>& less) {
  std::stable_sort(rows_.begin(), rows_.end(), less);
  RebuildIndex();
}

void Tally::RebuildIndex() {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    index_.find(std::string_view(rows_[i].key))->second = i;
}

}  // namespace kestrum
