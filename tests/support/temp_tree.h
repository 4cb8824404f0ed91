#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "file_tree.h"

namespace kestrum::testing {

// A directory under the system's temporary folder, removed with everything in it.
class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrum-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~TempTree() { RemoveTree(root_.string()); }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::string path(const std::string& relative = "") const {
    return relative.empty() ? root_.string() : (root_ / relative).string();
  }

  void Dir(const std::string& relative) const {
    std::filesystem::create_directories(root_ / relative);
  }

  // A file of `length` bytes, its folders made as needed; past 4 KiB the rest costs no disk.
  void File(const std::string& relative, std::uint64_t length = 0) const {
    std::filesystem::create_directories((root_ / relative).parent_path());
    WriteFile(path(relative), length);
  }

  void Symlink(const std::string& target, const std::string& relative) const {
    std::filesystem::create_symlink(target, root_ / relative);
  }

  void Fifo(const std::string& relative) const {
    if (::mkfifo(path(relative).c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
  }

 private:
  std::filesystem::path root_;
};

}  // namespace kestrum::testing
