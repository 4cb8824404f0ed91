#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "scan/name_list.h"
#include "scan/scan_threads.h"

namespace kestrum {

using DirHandle = std::intptr_t;
inline constexpr DirHandle kNoHandle = -1;

struct DirIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const DirIdentity&, const DirIdentity&) = default;
};

struct FileStat {
  int error = 0;  // 0, or the system's error number
  EntryKind kind = EntryKind::kOther;
  std::uint64_t size = 0;
  // What the file occupies on disk and which file it is, for counting hard links once. Zero
  // where the platform cannot tell: such a file counts with every link.
  std::uint64_t allocated = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t links = 0;
};

// The platform's directory listing. Every call returns 0 or an error number; nothing throws.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int OpenRoot(std::string_view path, DirHandle& out) = 0;
  // Never follows a symbolic link.
  virtual int OpenChild(DirHandle parent, std::string_view name, DirHandle& out) = 0;
  // The directory `levels` (1 or more) above `dir`, reached through "..", in one request where
  // the platform allows.
  virtual int OpenAncestor(DirHandle dir, std::size_t levels, DirHandle& out) = 0;
  virtual void Close(DirHandle dir) = 0;
  virtual int Identify(DirHandle dir, DirIdentity& out) = 0;
  // Pseudo file systems (proc, sysfs and the like) are this platform's system entries.
  virtual bool IsSystemFileSystem(DirHandle dir) = 0;
  // Appends the visible entries (no ".", "..", hidden ones) in any order. On a failed read the
  // entries read until then stay in `out`. `between_reads`, when set, runs between the reads of a
  // listing long enough to need several, on the calling thread; when it returns false the listing
  // ends there with ECANCELED.
  virtual int ReadEntries(DirHandle dir, NameList& out,
                          const std::function<bool()>& between_reads) = 0;
  // Reads kind and length of the entries at `indexes` of `list`, one result per index.
  virtual void StatEntries(DirHandle dir, const NameList& list,
                           std::span<const std::uint32_t> indexes, std::span<FileStat> out) = 0;
  // How many threads may read through this listing at once, each in directories of its own; 1
  // when it is not safe to share: the walk then reads everything on its own thread.
  virtual unsigned Threads() const = 0;
};

// The platform's directory separator, as paths are built and shown.
extern const char kPathSeparator;
// Whether the listing tells what a file occupies on disk and which file it is (for hard links).
extern const bool kListingTellsAllocation;
// The error number for a directory that is no longer the one the walk entered.
extern const int kMovedDirectoryError;
// Whether a file system type, as the mount table names it, is one of the system file systems
// that IsSystemFileSystem reports: a drive list does not offer them either.
bool IsSystemFileSystemType(std::string_view type);

// The implementation the build chose for this platform, to be read by `threads` threads (1: the
// walking thread alone); 0 takes ScanThreads()'s count. Every count gives the same result.
std::unique_ptr<FileSystem> MakePlatformFileSystem(unsigned threads = 0);

}  // namespace kestrum
