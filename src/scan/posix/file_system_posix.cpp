// Directory listing on Linux: descriptors relative to the parent, getdents64, one fstatat a file,
// the fstatat calls of a batch shared with helper threads.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scan/file_system.h"
#include "scan/posix/pseudo_file_systems.h"
#include "scan/posix/retried.h"
#include "scan/posix/stat_pool.h"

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
  explicit PosixFileSystem(unsigned threads) : stat_pool_(threads - 1) {}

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

  int OpenParent(DirHandle child, DirHandle& out) override {
    return Result(Retried([&] { return ::openat(Fd(child), "..", kDirectoryFlags); }), out);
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
    auto known = devtmpfs_.find(st.st_dev);
    if (known == devtmpfs_.end())
      known = devtmpfs_.emplace(st.st_dev, IsPseudoTmpfs(st.st_dev)).first;
    return known->second;
  }

  int ReadEntries(DirHandle dir, NameList& out,
                  const std::function<void()>& between_reads) override {
    buffer_.resize(64 * 1024);
    for (;;) {
      const ssize_t got = ::getdents64(Fd(dir), buffer_.data(), buffer_.size());
      if (got == 0) return 0;
      if (got < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      for (ssize_t offset = 0; offset < got;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer_.data() + offset);
        if (IsVisible(entry->d_name)) out.Add(entry->d_name, KindOfDirentType(entry->d_type));
        offset += entry->d_reclen;
      }
      // A full buffer means more to come: a huge directory takes many reads.
      if (between_reads && static_cast<std::size_t>(got) > buffer_.size() / 2) between_reads();
    }
  }

  void StatEntries(DirHandle dir, const NameList& list, std::span<const std::uint32_t> indexes,
                   std::span<FileStat> out) override {
    stat_pool_.Stat(Fd(dir), list, indexes, out);
  }

 private:
  static int Fd(DirHandle dir) { return static_cast<int>(dir); }
  static int Result(int fd, DirHandle& out) {
    if (fd < 0) return errno;
    out = fd;
    return 0;
  }

  std::vector<char> buffer_;
  std::map<dev_t, bool> devtmpfs_;
  StatPool stat_pool_;
};

}  // namespace

const char kPathSeparator = '/';
const int kMovedDirectoryError = ESTALE;

std::unique_ptr<FileSystem> MakePlatformFileSystem(unsigned threads) {
  return std::make_unique<PosixFileSystem>(ScanThreads(threads));
}

}  // namespace kestrum
