#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "scan/file_system.h"
#include "scan/name_list.h"
#include "scan/read_ahead.h"
#include "scan/root_path.h"
#include "scan/scan_filter.h"
#include "scan/tally.h"
#include "scan/walk_host.h"

namespace kestrum {

// Walks a tree depth first without recursion: a directory's files are tallied before any
// subdirectory is entered, and subdirectories are entered in byte order of their names. When the
// listing allows several threads, workers read the next directories ahead and this thread takes
// them in that same order, so what the host sees never depends on the thread count.
class DirectoryWalk {
 public:
  // `filter` outlives the walk; by default nothing is left out.
  DirectoryWalk(Tally& tally, FileSystem& fs, WalkHost& host, const WalkFilter& filter = NoFilter())
      : tally_(tally), fs_(fs), host_(host), filter_(filter) {}
  DirectoryWalk(const DirectoryWalk&) = delete;
  DirectoryWalk& operator=(const DirectoryWalk&) = delete;
  ~DirectoryWalk();

  void ListFiles(std::string_view path);  // opens and shows `path`
  void ListFiles(const RootPath& root);

  // For tests and measurements: every worker the listing allows reads ahead from the start.
  void PinWorkersAtMost() { pinned_ = true; }

  std::size_t MaxDepth() const { return max_depth_; }
  // Files and directories of the entered directories that a pattern left out.
  std::uint64_t ExcludedCount() const { return excluded_; }
  WalkProgress Progress() const { return {path_, progress_counts_}; }

  // Open directories kept at once, fewer once descriptors run out; deeper ancestors are reopened
  // through "..".
  static constexpr std::size_t kOpenDirectoryBudget = 64;

 private:
  using Read = std::shared_ptr<DirectoryRead>;
  struct Frame {
    Read read;
    std::size_t path_length = 0;
    std::vector<Read> subdirs;
    std::size_t next = 0;
    DirHandle handle() const { return read->dir ? read->dir->handle() : kNoHandle; }
    const DirIdentity& id() const { return read->id; }
  };
  static const WalkFilter& NoFilter();
  struct IdentityHash {
    std::size_t operator()(const DirIdentity& id) const {
      return std::hash<std::uint64_t>{}(id.inode * 0x9E3779B97F4A7C15ULL ^ id.device);
    }
  };

  void Enter(Read read, bool mine);
  void ListEntries(DirectoryRead& read, bool mine);
  void FollowListing(DirectoryRead& read);
  void FileEntries(DirectoryRead& read);
  void FileOne(std::string_view name, const FileStat& stat);
  bool CountedBefore(const FileStat& stat);
  void AwaitChunk(DirectoryRead& read, std::size_t chunk);
  void AwaitStage(DirectoryRead& read, DirectoryRead::Stage stage);
  void Pump();
  template <typename T>
  void Sleep(const std::atomic<T>& value, T seen);
  template <typename T>
  bool Help(const std::atomic<T>& value, T seen);
  void EnterNextSubdirectory(Frame& top);
  void DropSubdirectories(Frame& frame);
  void Leave();
  void ReopenTop();
  int ReopenByName(std::size_t index, DirHandle& out);
  void KeepWithinBudget();
  bool ReleaseAncestors();
  void Skip(std::string_view name, int error);
  void SkipUnreadableDirectory(std::string_view shown_path, int error);
  void SkipRemaining(Frame& frame, int error);
  void CloseAll();
  std::string_view DirectoryPath() const;

  Tally& tally_;
  FileSystem& fs_;
  WalkHost& host_;
  const WalkFilter& filter_;
  std::vector<Frame> stack_;
  std::size_t lowest_open_ = 0;
  std::size_t open_budget_ = kOpenDirectoryBudget;  // lowered once descriptors ran out
  std::unordered_set<DirIdentity, IdentityHash> ancestors_;
  // The deepest directory left on the way up, and how far above it the top frame lies: an
  // ancestor to open again is reached from there in one step.
  std::shared_ptr<OpenDirectory> way_up_;
  std::size_t way_up_levels_ = 0;
  std::string path_;
  std::size_t root_length_ = 0;  // of path_, the root's working path
  RunCounts progress_counts_;
  std::unique_ptr<ReadAhead> read_ahead_;
  bool holding_ = false;
  bool pinned_ = false;
  std::size_t max_depth_ = 0;
  std::uint64_t excluded_ = 0;
  // Hard-linked files already tallied, by device and inode, for counting disk usage once.
  std::unordered_set<DirIdentity, IdentityHash> linked_seen_;
};

}  // namespace kestrum
