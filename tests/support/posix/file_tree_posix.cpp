// Trees for tests on POSIX systems: through descriptors wherever a path could grow too long.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "environment.h"
#include "file_tree.h"
#include "open_file_limit.h"

namespace kestrum::testing {
namespace {

// Throws std::system_error with the current errno when a system call returned a negative result.
void Check(int result, const std::string& what) {
  if (result < 0) throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

const std::size_t kLargeDirectoryFiles = 20000;

const bool kListingTellsLinks = true;

std::string MakeTempDirectory() {
  // mkdtemp replaces the trailing XXXXXX in place, through the string's own buffer.
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrum-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  return pattern;
}

void MakeDirectories(const std::string& path) { std::filesystem::create_directories(path); }

void MakeUntalliedEntries(const std::string& dir, const std::string& link_target) {
  // The link is named "link" plus the target's extension: target "b.txt" gives dir/link.txt.
  std::filesystem::create_symlink(
      link_target, dir + "/link" + std::filesystem::path(link_target).extension().string());
  MakeFifo(dir + "/pipe.fifo");
}

void MakeFifo(const std::string& path) { Check(::mkfifo(path.c_str(), 0644), "mkfifo " + path); }

std::string MakeHiddenDirectory(const std::string& dir, const std::string& name) {
  const std::string path = dir + "/." + name;
  MakeDirectory(path);
  return path;
}

void SetWindowsAttributes(const std::string& path, std::uint32_t) {
  throw std::runtime_error("no Windows attributes to set on " + path);
}

void MakeDirectory(const std::string& path, unsigned mode) {
  Check(::mkdir(path.c_str(), mode), "mkdir " + path);
}

void WriteFile(const std::string& path, std::uint64_t length, unsigned mode) {
  // The file is always opened with 0644. Any other mode is set afterwards with fchmod, which the
  // umask does not reduce.
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd, "open " + path);
  // At most 4096 bytes are written. ftruncate then stretches the file, so length 10000 writes 4096
  // 'k' bytes followed by a 5904-byte hole.
  const std::string content(static_cast<std::size_t>(std::min<std::uint64_t>(length, 4096)), 'k');
  Check(static_cast<int>(::write(fd, content.data(), content.size())), "write " + path);
  if (length > content.size()) Check(::ftruncate(fd, static_cast<off_t>(length)), "ftruncate");
  if (mode != 0644) Check(::fchmod(fd, mode), "fchmod");
  ::close(fd);
}

void RemoveTree(const std::string& path) {
  // O_NOFOLLOW makes a symbolic link at `path` fail to open, so the link itself is unlinked rather
  // than its target.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ::unlink(path.c_str());
    return;
  }
  struct stat top;
  ::fstat(fd, &top);
  // Depth first with one descriptor: the names on the way down are kept, not their descriptors,
  // so that chains of any depth go under any open-file limit.
  std::vector<std::string> names;
  while (fd >= 0) {
    std::string subdirectory;
    // The listing gets its own copy of the descriptor, because closedir closes it while fd stays
    // in use for unlinkat and openat.
    const int listing = ::dup(fd);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (dir == nullptr && listing >= 0) ::close(listing);
    while (dir != nullptr) {
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // Every entry is first unlinked as a file. Only a refusal with EISDIR marks a directory; any
      // other failure leaves the entry where it is.
      if (::unlinkat(fd, entry->d_name, 0) == 0 || errno != EISDIR) continue;
      struct stat st;
      // Another file system mounted here is left alone.
      if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != top.st_dev)
        continue;
      // Empty directories go at once; only the first directory that is not empty is kept, to be
      // entered next.
      if (::unlinkat(fd, entry->d_name, AT_REMOVEDIR) == 0) continue;
      if (subdirectory.empty()) subdirectory = name;
    }
    if (dir != nullptr) ::closedir(dir);
    if (!subdirectory.empty()) {
      ::fchmodat(fd, subdirectory.c_str(), 0700, 0);
      const int child =
          ::openat(fd, subdirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) {
        ::close(fd);
        fd = child;
        names.push_back(subdirectory);
        continue;
      }
    }
    if (names.empty()) break;
    // Climbs back through ".." and removes the child just emptied by name; if that fails, the loop
    // stops and rmdir below reports the failure.
    const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = parent;
    if (fd >= 0 && ::unlinkat(fd, names.back().c_str(), AT_REMOVEDIR) != 0) break;
    names.pop_back();
  }
  if (fd >= 0) ::close(fd);
  // Failures here are printed to standard error, not thrown; a path already gone is not one.
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) {
    std::fprintf(stderr, "could not remove %s: %s\n", path.c_str(), std::strerror(errno));
  }
}

// Builds `levels` directories named `name`, one inside the other, through descriptors so that no
// path is ever longer than one name; `file_every` levels hold a one-byte file.
std::uint64_t BuildChain(const std::string& root, const std::string& name, std::size_t levels,
                         std::size_t file_every) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Check(fd, "open " + root);
  std::uint64_t files = 0;
  for (std::size_t level = 1; level <= levels; ++level) {
    Check(::mkdirat(fd, name.c_str(), 0755), "mkdirat");
    const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Check(child, "openat");
    ::close(fd);
    fd = child;
    // For example, levels 5 and file_every 2 put files at levels 2, 4 and 5 and return 3.
    if (level % file_every == 0 || level == levels) {
      const int file = ::openat(fd, "mark.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      Check(file, "openat mark.txt");
      Check(static_cast<int>(::write(file, "x", 1)), "write");
      ::close(file);
      ++files;
    }
  }
  ::close(fd);
  return files;
}

std::uint64_t MakeManyFiles(const std::string& dir, std::size_t count, std::size_t byte_every) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Check(fd, "open " + dir);
  std::uint64_t bytes = 0;
  char name[32];
  for (std::size_t i = 0; i < count; ++i) {
    // i = 12 gives "f0000012.e5"; i % 7 runs the extension from 0 to 6.
    std::snprintf(name, sizeof name, "f%07zu.e%zu", i, i % 7);
    const int file = ::openat(fd, name, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (file < 0) {
      // errno is saved before close, which could change it.
      const int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category(), "openat " + std::string(name));
    }
    // count 10 and byte_every 3 write bytes for i = 0, 3, 6 and 9, returning 4.
    if (byte_every != 0 && i % byte_every == 0) {
      Check(static_cast<int>(::write(file, "x", 1)), "write");
      ++bytes;
    }
    ::close(file);
  }
  ::close(fd);
  return bytes;
}

void WithOpenFileLimit(unsigned limit, const std::function<void()>& body) {
  rlimit saved{};
  Check(::getrlimit(RLIMIT_NOFILE, &saved), "getrlimit");
  rlimit low = saved;
  // Only the soft limit is lowered; the saved limits are restored whether body returns or throws.
  low.rlim_cur = limit;
  Check(::setrlimit(RLIMIT_NOFILE, &low), "setrlimit");
  try {
    body();
  } catch (...) {
    ::setrlimit(RLIMIT_NOFILE, &saved);
    throw;
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
}

bool SetEnvironment(const char* name, const char* value) {
  Check(value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name), "setenv");
  return true;
}

}  // namespace kestrum::testing
