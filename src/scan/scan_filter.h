#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scan/file_system.h"

namespace kestrum {

// Told of every file the walk will tally, with the length it will tally.
class FileSink {
 public:
  virtual ~FileSink() = default;
  // `directory` is relative to the walk's root and ends in the platform's separator unless it is
  // the root ("").
  virtual void FileCounted(std::string_view directory, std::string_view name,
                           std::uint64_t size) = 0;
};

struct ScanFilterOptions {
  // Globs on the path relative to the root; a match leaves the entry out of the listing.
  std::vector<std::string> exclude;
  // Allocated bytes instead of lengths, and every hard-linked file once.
  bool disk_usage = false;
  // Directories on another device than the root's are not entered.
  bool one_file_system = false;
  // Only files of this key are statted and tallied; others are left out unseen.
  bool only_key = false;
  std::string key;
  FileSink* sink = nullptr;
};

// True when `pattern` matches `relative_path`; "*" and "?" also match "/".
bool ExcludePatternMatches(std::string_view pattern, std::string_view relative_path);

// A file system that shows the walk a narrower tree: it wraps the platform's listing, so the walk
// itself needs no option of its own.
class FilteringFileSystem final : public FileSystem {
 public:
  FilteringFileSystem(FileSystem& inner, ScanFilterOptions options);

  // Files and directories left out by a pattern.
  std::uint64_t ExcludedCount() const;

  int OpenRoot(std::string_view path, DirHandle& out) override;
  int OpenChild(DirHandle parent, std::string_view name, DirHandle& out) override;
  int OpenParent(DirHandle child, DirHandle& out) override;
  void Close(DirHandle dir) override;
  int Identify(DirHandle dir, DirIdentity& out) override;
  bool IsSystemFileSystem(DirHandle dir) override;
  int ReadEntries(DirHandle dir, NameList& out,
                  const std::function<void()>& between_reads) override;
  void StatEntries(DirHandle dir, const NameList& list, std::span<const std::uint32_t> indexes,
                   std::span<FileStat> out) override;

 private:
  struct FileIdHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& id) const {
      return std::hash<std::uint64_t>{}(id.first * 0x9E3779B97F4A7C15ULL ^ id.second);
    }
  };

  bool TracksPaths() const { return !options_.exclude.empty() || options_.sink != nullptr; }
  std::string PathOf(DirHandle dir) const;
  bool KeepEntry(const std::string& directory, std::string_view name, EntryKind kind);
  bool CountOnce(const FileStat& stat);

  FileSystem& inner_;
  ScanFilterOptions options_;
  mutable std::mutex mutex_;  // the walk may call from several threads
  std::unordered_map<DirHandle, std::string> paths_;
  std::uint64_t root_device_ = 0;
  bool root_known_ = false;
  std::uint64_t excluded_ = 0;
  std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, FileIdHash> linked_seen_;
  std::string key_buffer_;
  std::string path_buffer_;
};

}  // namespace kestrum
