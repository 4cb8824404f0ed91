#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "scan/file_system.h"
#include "scan/name_list.h"
#include "scan/root_path.h"
#include "scan/tally.h"
#include "scan/walk_host.h"

namespace kestrum {

// Walks a tree depth first without recursion: a directory's files are tallied before any
// subdirectory is entered, and subdirectories are entered in byte order of their names.
class DirectoryWalk {
 public:
  DirectoryWalk(Tally& tally, FileSystem& fs, WalkHost& host)
      : tally_(tally), fs_(fs), host_(host) {}
  DirectoryWalk(const DirectoryWalk&) = delete;
  DirectoryWalk& operator=(const DirectoryWalk&) = delete;
  ~DirectoryWalk();

  void ListFiles(std::string_view path);  // opens and shows `path`
  void ListFiles(const RootPath& root);

  std::size_t MaxDepth() const { return max_depth_; }
  WalkProgress Progress() const { return {path_, progress_counts_}; }

  // Open directories kept at once; deeper ancestors are reopened through "..".
  static constexpr std::size_t kOpenDirectoryBudget = 64;
  // Files statted per batch; the pump runs between batches, so keep batches short.
  static constexpr std::size_t kStatBatch = 256;

 private:
  struct Frame {
    DirHandle handle = kNoHandle;
    DirIdentity id;
    std::size_t path_length = 0;
    NameList subdirs;
    std::size_t next = 0;
  };
  struct IdentityHash {
    std::size_t operator()(const DirIdentity& id) const {
      return std::hash<std::uint64_t>{}(id.inode * 0x9E3779B97F4A7C15ULL ^ id.device);
    }
  };

  void Enter(DirHandle dir, const Frame* parent);
  void ListEntries(DirHandle dir, NameList& subdirs);
  void FileEntries(DirHandle dir, std::size_t first, std::size_t last, NameList& subdirs);
  void EnterNextSubdirectory(Frame& top);
  void Leave();
  int ReopenByName(std::size_t index, DirHandle& out);
  void KeepWithinBudget();
  void Skip(std::string_view name, int error);
  void SkipUnreadableDirectory(std::string_view shown_path, int error);
  void SkipRemaining(Frame& frame, int error);
  void CloseAll();
  std::string_view DirectoryPath() const;

  Tally& tally_;
  FileSystem& fs_;
  WalkHost& host_;
  std::vector<Frame> stack_;
  std::size_t lowest_open_ = 0;
  std::unordered_set<DirIdentity, IdentityHash> ancestors_;
  std::string path_;
  RunCounts progress_counts_;
  NameList entries_;
  std::vector<std::uint32_t> stat_indexes_;
  std::vector<FileStat> stats_;
  std::size_t max_depth_ = 0;
};

}  // namespace kestrum
