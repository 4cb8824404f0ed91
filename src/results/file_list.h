#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scan/status_text.h"
#include "scan/tally.h"
#include "text/uint128.h"

namespace kestrum {

struct ListedFile {
  std::uint64_t size = 0;
  std::string path;  // the walk's root followed by the path below it
};

// The files of one extension key, largest first. With a limit only the largest are kept, so the
// memory stays bounded whatever the tree holds; count and bytes cover every file of the key.
class KeyFiles final {
 public:
  KeyFiles(std::string key, std::string root, std::size_t limit = 0);

  // A file the walk tallied; `directory` as the walk host is told it.
  void FileCounted(std::string_view directory, std::string_view name, std::uint64_t size);

  const std::string& key() const { return key_; }
  std::uint64_t count() const { return count_; }
  Uint128 bytes() const { return bytes_; }
  // Largest first; equal sizes in byte order of their paths.
  std::vector<ListedFile> Largest() const;

 private:
  std::string key_;
  std::string root_;
  std::size_t limit_;
  std::uint64_t count_ = 0;
  Uint128 bytes_;
  std::vector<ListedFile> kept_;  // a heap whose front is the least of the kept when limited
  std::string key_buffer_;
};

// The largest files of every key as a run meets them: at most `per_key` a key and `total` in
// all, so a tree of a million files, or of a million keys, costs a bounded amount of memory. Paths
// are relative to the walk's root.
class LargestFilesByKey final {
 public:
  LargestFilesByKey(std::size_t per_key, std::size_t total);

  // A file the walk tallied; `directory` as the walk host is told it.
  void FileCounted(std::string_view directory, std::string_view name, std::uint64_t size);

  // The kept files of `key`, largest first; equal sizes in byte order of their paths.
  std::vector<ListedFile> Largest(std::string_view key) const;
  // Every file of `key` that the run met, kept or not.
  std::uint64_t Count(std::string_view key) const;
  std::size_t KeptTotal() const { return kept_total_; }
  // Bytes held, for measurements.
  std::size_t MemoryUse() const;

 private:
  struct KeyList {
    std::vector<ListedFile> heap;
    std::uint64_t count = 0;
  };
  std::size_t per_key_;
  std::size_t total_;
  std::size_t kept_total_ = 0;
  std::unordered_map<std::string, KeyList> keys_;
  std::string key_buffer_;
};

// A row's share of all files and of all bytes, and its average file size, as one line.
std::string RowShareText(std::uint64_t count, Uint128 bytes, const RunCounts& run);

// One line per file: size (plain digits), TAB, path; control characters show as U+FFFD and a
// path that a spreadsheet would take as a formula gets a leading "'". With `header`, a first line
// names the columns.
std::string FileListTsv(const std::vector<ListedFile>& files, std::string_view line_end,
                        bool header);

// The line above a file list: key, its files and bytes with their shares of the run, average.
std::string FileListSummary(std::string_view key, std::uint64_t count, Uint128 bytes,
                            const RunCounts& run);

// Size grouped in threes, right-aligned, then the path, as the file list window shows a file.
std::string FileListLine(const ListedFile& file);

std::string FileListJson(const KeyFiles& files, std::string_view root, bool stopped);

}  // namespace kestrum
