#include "scan/scan_filter.h"

#include <algorithm>

#include "scan/tally.h"

namespace kestrum {
namespace {

std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// A bracket expression at `p` ("[abc]", "[!a-z]"); `end` gets the position after "]", or npos
// when the bracket is not closed and so stands for itself.
bool BracketMatches(std::string_view pattern, std::size_t p, unsigned char c, std::size_t& end) {
  std::size_t i = p + 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool matched = false;
  for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
    const auto low = static_cast<unsigned char>(pattern[i]);
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      const auto high = static_cast<unsigned char>(pattern[i + 2]);
      matched = matched || (low <= c && c <= high);
      i += 3;
    } else {
      matched = matched || low == c;
      ++i;
    }
  }
  if (i >= pattern.size()) {
    end = std::string_view::npos;
    return false;
  }
  end = i + 1;
  return matched != negated;
}

}  // namespace

bool ExcludePatternMatches(std::string_view pattern, std::string_view path) {
  while (pattern.starts_with("./")) pattern.remove_prefix(2);
  while (pattern.size() > 1 && pattern.back() == '/') pattern.remove_suffix(1);
  std::size_t p = 0, s = 0;
  std::size_t star_p = std::string_view::npos, star_s = 0;
  while (s < path.size()) {
    bool advanced = false;
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        star_p = p++;
        star_s = s;
        continue;
      }
      if (pc == '?') {
        s += Utf8Length(static_cast<unsigned char>(path[s]));
        ++p;
        advanced = true;
      } else if (pc == '[') {
        std::size_t end = 0;
        const bool matched = BracketMatches(pattern, p, static_cast<unsigned char>(path[s]), end);
        if (end == std::string_view::npos) {
          if (path[s] == '[') {
            ++p;
            ++s;
            advanced = true;
          }
        } else if (matched) {
          p = end;
          ++s;
          advanced = true;
        }
      } else {
        if (pc == '\\' && p + 1 < pattern.size()) ++p;
        if (pattern[p] == path[s]) {
          ++p;
          ++s;
          advanced = true;
        }
      }
    }
    if (advanced) continue;
    if (star_p == std::string_view::npos) return false;
    p = star_p + 1;
    s = ++star_s;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

FilteringFileSystem::FilteringFileSystem(FileSystem& inner, ScanFilterOptions options)
    : inner_(inner), options_(std::move(options)) {}

std::uint64_t FilteringFileSystem::ExcludedCount() const {
  std::lock_guard lock(mutex_);
  return excluded_;
}

std::string FilteringFileSystem::PathOf(DirHandle dir) const {
  const auto found = paths_.find(dir);
  return found == paths_.end() ? std::string() : found->second;
}

int FilteringFileSystem::OpenRoot(std::string_view path, DirHandle& out) {
  const int error = inner_.OpenRoot(path, out);
  if (error != 0) return error;
  std::lock_guard lock(mutex_);
  DirIdentity id;
  if (!root_known_ && inner_.Identify(out, id) == 0) {
    root_device_ = id.device;
    root_known_ = true;
  }
  if (TracksPaths()) paths_[out] = std::string();
  return 0;
}

int FilteringFileSystem::OpenChild(DirHandle parent, std::string_view name, DirHandle& out) {
  const int error = inner_.OpenChild(parent, name, out);
  if (error != 0 || !TracksPaths()) return error;
  std::lock_guard lock(mutex_);
  std::string path = PathOf(parent);
  path.append(name);
  path.push_back(kPathSeparator);
  paths_[out] = std::move(path);
  return 0;
}

int FilteringFileSystem::OpenParent(DirHandle child, DirHandle& out) {
  const int error = inner_.OpenParent(child, out);
  if (error != 0 || !TracksPaths()) return error;
  std::lock_guard lock(mutex_);
  std::string path = PathOf(child);
  if (!path.empty()) path.pop_back();
  const std::size_t slash = path.rfind(kPathSeparator);
  path.resize(slash == std::string::npos ? 0 : slash + 1);
  paths_[out] = std::move(path);
  return 0;
}

void FilteringFileSystem::Close(DirHandle dir) {
  if (TracksPaths()) {
    std::lock_guard lock(mutex_);
    paths_.erase(dir);
  }
  inner_.Close(dir);
}

int FilteringFileSystem::Identify(DirHandle dir, DirIdentity& out) {
  return inner_.Identify(dir, out);
}

bool FilteringFileSystem::IsSystemFileSystem(DirHandle dir) {
  if (options_.one_file_system && root_known_) {
    DirIdentity id;
    if (inner_.Identify(dir, id) == 0 && id.device != root_device_) return true;
  }
  return inner_.IsSystemFileSystem(dir);
}

// Only entries the walk would tally or enter count as excluded.
bool FilteringFileSystem::KeepEntry(const std::string& directory, std::string_view name,
                                    EntryKind kind) {
  if (options_.only_key && kind == EntryKind::kFile) {
    ExtensionKeyInto(name, key_buffer_);
    if (key_buffer_ != options_.key) return false;
  }
  if (options_.exclude.empty()) return true;
  path_buffer_.assign(directory);
  path_buffer_.append(name);
  // Patterns name folders with "/" on every platform.
  std::replace(path_buffer_.begin(), path_buffer_.end(), kPathSeparator, '/');
  for (const std::string& pattern : options_.exclude) {
    if (!ExcludePatternMatches(pattern, path_buffer_)) continue;
    if (kind != EntryKind::kOther) ++excluded_;
    return false;
  }
  return true;
}

int FilteringFileSystem::ReadEntries(DirHandle dir, NameList& out,
                                     const std::function<void()>& between_reads) {
  const std::size_t before = out.size();
  const int error = inner_.ReadEntries(dir, out, between_reads);
  if (options_.exclude.empty() && !options_.only_key) return error;
  std::lock_guard lock(mutex_);
  const std::string directory = PathOf(dir);
  NameList kept;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i < before || KeepEntry(directory, out.name(i), out.kind(i))) {
      kept.Add(out.name(i), out.kind(i));
    }
  }
  std::swap(out, kept);
  return error;
}

bool FilteringFileSystem::CountOnce(const FileStat& stat) {
  if (stat.links <= 1) return true;
  return linked_seen_.insert({stat.device, stat.inode}).second;
}

void FilteringFileSystem::StatEntries(DirHandle dir, const NameList& list,
                                      std::span<const std::uint32_t> indexes,
                                      std::span<FileStat> out) {
  inner_.StatEntries(dir, list, indexes, out);
  if (!options_.disk_usage && !options_.only_key && options_.sink == nullptr) return;
  std::lock_guard lock(mutex_);
  const std::string directory = options_.sink != nullptr ? PathOf(dir) : std::string();
  for (std::size_t k = 0; k < indexes.size(); ++k) {
    FileStat& stat = out[k];
    if (stat.error != 0 || stat.kind != EntryKind::kFile) continue;
    const std::string_view name = list.name(indexes[k]);
    if (options_.only_key) {
      // A listing that could not tell the kind leaves the key to be checked here.
      ExtensionKeyInto(name, key_buffer_);
      if (key_buffer_ != options_.key) {
        stat.kind = EntryKind::kOther;
        continue;
      }
    }
    if (options_.disk_usage) {
      // Another link to a file already counted is not a file of its own.
      if (!CountOnce(stat)) {
        stat.kind = EntryKind::kOther;
        continue;
      }
      stat.size = stat.allocated;
    }
    if (options_.sink != nullptr) options_.sink->FileCounted(directory, name, stat.size);
  }
}

}  // namespace kestrum
