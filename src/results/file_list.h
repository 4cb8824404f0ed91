#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// The largest files of every key as a run meets them, in bounded memory: at most `per_key` a key
// and `total` in all. When the keys met would hold more than `total`, every key keeps the same
// smaller number of its largest files (the most that fits, never fewer than `floor`), so a key met
// late keeps as many as one met early: what is kept does not depend on the order of the walk. Of
// equal sizes at the bound, the first met stay. Paths are relative to the walk's root; kept files
// share their folders, and folders their parents, so a deep tree costs no copy of a long path.
class LargestFilesByKey final {
 public:
  LargestFilesByKey(std::size_t per_key, std::size_t total, std::size_t floor = 1);
  LargestFilesByKey(const LargestFilesByKey&) = delete;
  LargestFilesByKey& operator=(const LargestFilesByKey&) = delete;

  // The walk entered `directory` (as FileCounted is told it). Directories come in walk order,
  // each after its parent, and the files of one come after it and before the next.
  void DirectoryEntered(std::string_view directory);
  // A file the walk tallied; `directory` as the walk host is told it.
  void FileCounted(std::string_view directory, std::string_view name, std::uint64_t size);

  // The kept files of `key`, largest first; equal sizes in byte order of their paths.
  std::vector<ListedFile> Largest(std::string_view key) const;
  // Every file of `key` that the run met, kept or not.
  std::uint64_t Count(std::string_view key) const;
  std::size_t KeptTotal() const { return kept_total_; }
  // How many files each key may keep now.
  std::size_t PerKey() const { return per_key_; }
  // Bytes held, for measurements.
  std::size_t MemoryUse() const;

 private:
  // A directory: its own name after its parent's path, with the separator.
  struct Folder {
    Folder(std::shared_ptr<const Folder> up, std::string_view own_name, std::size_t path_length)
        : parent(std::move(up)), name(own_name), length(path_length) {}
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();
    // Taken out by the destructor, so that a long line of folders goes without recursion.
    mutable std::shared_ptr<const Folder> parent;
    std::string name;
    std::size_t length;  // of the whole path
  };
  struct Kept {
    std::uint64_t size = 0;
    std::uint64_t met = 0;  // the order in which the run met it
    std::shared_ptr<const Folder> folder;
    std::string name;
  };
  // A key's kept files, a heap whose front is the one to let go first. Keys holding the same
  // number of files form a list, so that lowering the number per key visits only those above it.
  struct KeyList {
    std::vector<Kept> heap;
    std::uint64_t count = 0;
    KeyList* previous = nullptr;
    KeyList* next = nullptr;
  };

  static std::string PathOf(const Folder& folder, std::string_view name);
  void Keep(KeyList& list, std::string_view name, std::uint64_t size);
  void Grew(KeyList& list);
  void LowerPerKey();
  void Link(KeyList& list, std::size_t held);
  void Unlink(KeyList& list, std::size_t held);

  std::size_t per_key_;
  const std::size_t total_;
  const std::size_t floor_;
  std::size_t kept_total_ = 0;
  std::uint64_t met_ = 0;
  std::unordered_map<std::string, KeyList> keys_;
  std::vector<KeyList*> holding_;  // [n]: the first of the keys that hold n files
  std::vector<std::shared_ptr<const Folder>> folders_;  // the directory being filed, its ancestors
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
