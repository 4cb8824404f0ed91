#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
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
    const auto less = [this](const Item& a, const Item& b) {
      return std::string_view(names_).substr(a.offset, a.length) <
             std::string_view(names_).substr(b.offset, b.length);
    };
    // A listing that comes in order (a volume's table keeps its names so) costs one look.
    if (!std::is_sorted(items_.begin(), items_.end(), less))
      std::sort(items_.begin(), items_.end(), less);
  }
  // The same order, a slice at a time for a huge list: `between` runs after each slice and each
  // merge, so that ordering a million names never holds the caller for long. When it returns
  // false the ordering stops, unfinished, and this returns false.
  template <typename Between>
  bool SortByName(Between between_steps) {
    const auto between = [&between_steps] {
      if constexpr (std::is_void_v<decltype(between_steps())>) {
        between_steps();
        return true;
      } else {
        return static_cast<bool>(between_steps());
      }
    };
    constexpr std::size_t kSlice = 16384;
    const std::size_t n = items_.size();
    if (n <= kSlice) {
      SortByName();
      return true;
    }
    const auto less = [this](const Item& a, const Item& b) {
      return std::string_view(names_).substr(a.offset, a.length) <
             std::string_view(names_).substr(b.offset, b.length);
    };
    const auto at = [this](std::size_t i) {
      return items_.begin() + static_cast<std::ptrdiff_t>(i);
    };
    for (std::size_t lo = 0; lo < n; lo += kSlice) {
      if (!std::is_sorted(at(lo), at(std::min(n, lo + kSlice)), less))
        std::sort(at(lo), at(std::min(n, lo + kSlice)), less);
      if (!between()) return false;
    }
    for (std::size_t width = kSlice; width < n; width *= 2) {
      for (std::size_t lo = 0; lo + width < n; lo += 2 * width) {
        if (less(*at(lo + width), *at(lo + width - 1)))  // else the two are in order already
          std::inplace_merge(at(lo), at(lo + width), at(std::min(n, lo + 2 * width)), less);
        if (!between()) return false;
      }
    }
    return true;
  }
  // Keeps the entries for which `keep(name, kind)` holds, in their order; returns how many went.
  template <typename Keep>
  std::size_t KeepOnly(Keep keep) {
    const std::size_t before = items_.size();
    std::erase_if(items_, [&](const Item& item) {
      return !keep(std::string_view(names_).substr(item.offset, item.length), item.kind);
    });
    return before - items_.size();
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
