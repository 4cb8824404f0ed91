#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum {

enum class EntryKind : std::uint8_t { kFile, kDirectory, kOther, kUnknown };

// Names of one directory packed into one buffer: one allocation per directory, not per name.
class NameList {
 public:
  struct Item {
    std::uint32_t offset;
    std::uint32_t length;
    EntryKind kind;
  };

  void clear() {
    names_.clear();
    items_.clear();
  }
  void Add(std::string_view name, EntryKind kind) {
    items_.push_back(
        {static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(name.size()), kind});
    names_.append(name);
  }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  std::string_view name(std::size_t i) const {
    return std::string_view(names_).substr(items_[i].offset, items_[i].length);
  }
  EntryKind kind(std::size_t i) const { return items_[i].kind; }
  void set_kind(std::size_t i, EntryKind kind) { items_[i].kind = kind; }

  // Byte order of the names, so that every machine lists a tree the same way.
  void SortByName() {
    std::sort(items_.begin(), items_.end(), [this](const Item& a, const Item& b) {
      return std::string_view(names_).substr(a.offset, a.length) <
             std::string_view(names_).substr(b.offset, b.length);
    });
  }
  void ShrinkToFit() {
    names_.shrink_to_fit();
    items_.shrink_to_fit();
  }

 private:
  std::string names_;
  std::vector<Item> items_;
};

}  // namespace kestrum
