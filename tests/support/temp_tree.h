#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "file_tree.h"
#include "scan/file_system.h"

namespace kestrum::testing {

// `relative` ("a/b/") with the platform's separator in place of every "/".
inline std::string Native(std::string relative) {
  for (char& c : relative) {
    if (c == '/') c = kPathSeparator;
  }
  return relative;
}

// A directory under the system's temporary folder, removed with everything in it. Relative paths
// are given with "/" on every platform.
class TempTree {
 public:
  TempTree() : root_(MakeTempDirectory()) {}
  ~TempTree() { RemoveTree(root_); }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  std::string path(const std::string& relative = "") const {
    return relative.empty() ? root_ : root_ + kPathSeparator + Native(relative);
  }

  void Dir(const std::string& relative) const { MakeDirectories(path(relative)); }

  // A file of `length` bytes, its folders made as needed; past 4 KiB the rest costs no disk.
  void File(const std::string& relative, std::uint64_t length = 0) const {
    const std::string full = path(relative);
    MakeDirectories(full.substr(0, full.rfind(kPathSeparator)));
    WriteFile(full, length);
  }

  // Entries the walk neither tallies nor enters, in the folder `relative`; the link (where the
  // platform has one) names `link_target`, relative to that folder.
  void Untallied(const std::string& relative, const std::string& link_target) const {
    Dir(relative);
    MakeUntalliedEntries(path(relative), link_target);
  }

  // POSIX systems only: the Windows listing meets no links nor FIFOs a test could make.
  void Symlink(const std::string& target, const std::string& relative) const {
    std::filesystem::create_symlink(target, path(relative));
  }
  void Fifo(const std::string& relative) const { MakeFifo(path(relative)); }

 private:
  std::string root_;
};

}  // namespace kestrum::testing
