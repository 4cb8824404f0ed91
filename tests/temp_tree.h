/*
 * Makes a fresh folder under the temporary directory with mkdtemp and removes it with everything
 * inside when the object dies. Helpers make directories, sparse files, symlinks and FIFOs at paths
 * relative to that root. Copying is deleted so that a single object owns the removal.
 */
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kestrum::testing {

// A directory under the system's temporary folder, removed with everything in it.
class TempTree {
 public:
  TempTree() {
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrum-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~TempTree() {
    std::error_code ignored;
    // The owner's rights are added back to the root before removal, in case a test took them away.
    // Errors are ignored so the destructor never throws.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::string path(const std::string& relative = "") const {
    // An empty relative path gives the root itself.
    return relative.empty() ? root_.string() : (root_ / relative).string();
  }

  void Dir(const std::string& relative) const {
    std::filesystem::create_directories(root_ / relative);
  }

  // A file of `length` bytes; lengths past a few bytes are sparse, so they cost no disk.
  void File(const std::string& relative, std::uint64_t length = 0) const {
    std::filesystem::create_directories((root_ / relative).parent_path());
    const int fd = ::open(path(relative).c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + relative);
    // O_TRUNC empties a file that already exists, then ftruncate extends it to the length with a
    // hole.
    const bool ok = ::ftruncate(fd, static_cast<off_t>(length)) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot size " + relative);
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
