// Directory listing on Linux: descriptors relative to the parent, getdents64, one fstatat a file.
// Safe to call from several threads at once.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scan/file_system.h"
#include "scan/posix/pseudo_file_systems.h"
#include "scan/posix/retried.h"
#include "scan/scan_filter.h"

namespace kestrum {
namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

EntryKind KindOfDirentType(unsigned char type) {
  switch (type) {
    case DT_REG:
      return EntryKind::kFile;
    case DT_DIR:
      return EntryKind::kDirectory;
    case DT_UNKNOWN:
      return EntryKind::kUnknown;
    default:
      return EntryKind::kOther;  // links, FIFOs, sockets, devices: never opened
  }
}

bool IsVisible(const char* name) { return name[0] != '.'; }

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

// One fstatat relative to `dir`, never following a link.
FileStat StatOne(int dir, std::string_view name) {
  char buffer[256];
  std::string long_name;
  const char* path = buffer;
  if (name.size() < sizeof buffer) {
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
  } else {
    long_name.assign(name);
    path = long_name.c_str();
  }
  struct stat st;
  if (Retried([&] { return ::fstatat(dir, path, &st, AT_SYMLINK_NOFOLLOW); }) != 0)
    return {errno, EntryKind::kOther, 0};
  return {0,
          KindOfMode(st.st_mode),
          static_cast<std::uint64_t>(st.st_size),
          static_cast<std::uint64_t>(st.st_blocks) * 512,  // st_blocks counts 512-byte units
          static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_nlink)};
}

// The kernel grows a process's descriptor table by copying it, and while several threads share
// the table each growth waits for a grace period (milliseconds). Growing it once, before the
// workers start, spares a deep walk those waits.
// False when the process may not open that many: then the walk keeps to one thread, as read-ahead
// could take descriptors the walk itself needs.
bool ReserveDescriptorTable(int highest) {
  const int probe = ::open("/", O_PATH | O_CLOEXEC);
  if (probe < 0) return false;
  const int high = ::fcntl(probe, F_DUPFD_CLOEXEC, highest);
  if (high >= 0) ::close(high);
  ::close(probe);
  return high >= 0;
}

// The walk's open ancestors, what workers read ahead, and room for the rest of the process.
constexpr int kDescriptorsForReadAhead = 511;

// Whether the mount table names the tmpfs-like file system on `device` a pseudo one (devtmpfs).
bool IsPseudoTmpfs(dev_t device) {
  std::ifstream mounts("/proc/self/mountinfo");
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers;
    fields >> id >> parent >> numbers;
    if (numbers != wanted) continue;
    const std::size_t separator = line.find(" - ");
    if (separator == std::string::npos) continue;
    std::istringstream tail(line.substr(separator + 3));
    std::string type;
    tail >> type;
    return IsPseudoFileSystemType(type);
  }
  return false;
}

class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(unsigned threads) : threads_(threads) {
    if (threads_ > 1 && !ReserveDescriptorTable(kDescriptorsForReadAhead)) threads_ = 1;
  }

  unsigned Threads() const override { return threads_; }

  int OpenRoot(std::string_view path, DirHandle& out) override {
    const std::string copy(path);
    return Result(Retried([&] { return ::open(copy.c_str(), kDirectoryFlags); }), out);
  }

  int OpenChild(DirHandle parent, std::string_view name, DirHandle& out) override {
    const std::string copy(name);
    return Result(
        Retried([&] { return ::openat(Fd(parent), copy.c_str(), kDirectoryFlags | O_NOFOLLOW); }),
        out);
  }

  // "../../.." in one openat; a long way up takes several, each path far below PATH_MAX.
  int OpenAncestor(DirHandle dir, std::size_t levels, DirHandle& out) override {
    constexpr std::size_t kLevelsAtOnce = 1000;
    if (levels == 0) return EINVAL;
    int from = Fd(dir);
    std::string path;
    while (levels > 0) {
      const std::size_t step = std::min(levels, kLevelsAtOnce);
      path.clear();
      for (std::size_t k = 0; k < step; ++k) path += "../";
      path.pop_back();
      const int fd = Retried([&] { return ::openat(from, path.c_str(), kDirectoryFlags); });
      const int error = errno;
      if (from != Fd(dir)) ::close(from);
      if (fd < 0) return error;
      from = fd;
      levels -= step;
    }
    out = from;
    return 0;
  }

  void Close(DirHandle dir) override { ::close(Fd(dir)); }

  int Identify(DirHandle dir, DirIdentity& out) override {
    struct stat st;
    if (Retried([&] { return ::fstat(Fd(dir), &st); }) != 0) return errno;
    out = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return 0;
  }

  bool IsSystemFileSystem(DirHandle dir) override {
    struct statfs fs;
    if (Retried([&] { return ::fstatfs(Fd(dir), &fs); }) != 0) return false;
    const auto magic = static_cast<unsigned long>(fs.f_type);
    if (IsPseudoFileSystemMagic(magic)) return true;
    if (magic != kTmpfsMagic) return false;
    struct stat st;
    if (Retried([&] { return ::fstat(Fd(dir), &st); }) != 0) return false;
    const std::lock_guard lock(devtmpfs_mutex_);
    auto known = devtmpfs_.find(st.st_dev);
    if (known == devtmpfs_.end())
      known = devtmpfs_.emplace(st.st_dev, IsPseudoTmpfs(st.st_dev)).first;
    return known->second;
  }

  int ReadEntries(DirHandle dir, NameList& out,
                  const std::function<bool()>& between_reads) override {
    thread_local std::vector<char> buffer(64 * 1024);
    for (;;) {
      const ssize_t got = ::getdents64(Fd(dir), buffer.data(), buffer.size());
      if (got == 0) return 0;
      if (got < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      for (ssize_t offset = 0; offset < got;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + offset);
        if (IsVisible(entry->d_name)) out.Add(entry->d_name, KindOfDirentType(entry->d_type));
        offset += entry->d_reclen;
      }
      // A full buffer means more to come: a huge directory takes many reads.
      if (between_reads && static_cast<std::size_t>(got) > buffer.size() / 2 && !between_reads())
        return ECANCELED;
    }
  }

  void StatEntries(DirHandle dir, const NameList& list, std::span<const std::uint32_t> indexes,
                   std::span<FileStat> out) override {
    for (std::size_t k = 0; k < indexes.size(); ++k)
      out[k] = StatOne(Fd(dir), list.name(indexes[k]));
  }

 private:
  static int Fd(DirHandle dir) { return static_cast<int>(dir); }
  static int Result(int fd, DirHandle& out) {
    if (fd < 0) return errno;
    out = fd;
    return 0;
  }

  unsigned threads_;
  std::mutex devtmpfs_mutex_;
  std::map<dev_t, bool> devtmpfs_;
};

}  // namespace

const char kPathSeparator = '/';
const int kMovedDirectoryError = ESTALE;
const bool kListingTellsAllocation = true;
const PathRules kPlatformPathRules = {.backslash_separates = false, .ignore_case = false};

bool IsSystemFileSystemType(std::string_view type) { return IsPseudoFileSystemType(type); }

std::unique_ptr<FileSystem> MakePlatformFileSystem(unsigned threads) {
  return std::make_unique<PosixFileSystem>(ScanThreads(threads));
}

}  // namespace kestrum
