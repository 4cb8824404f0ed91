/*
 * Opens a file or device read-only and serves reads at absolute offsets through pread, so calls
 * share no file position; the descriptor is closed when the source is destroyed.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "scan/ntfs/byte_source.h"
#include "scan/posix/retried.h"

namespace kestrum {
namespace {

class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(int fd) : fd_(fd) {}
  ~FileByteSource() override { close(fd_); }
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  // Loops until the span is full, since pread may return fewer bytes than asked; returns 0 on
  // success or an errno value.
  int ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    while (!out.empty()) {
      const ssize_t got =
          Retried([&] { return pread(fd_, out.data(), out.size(), static_cast<off_t>(offset)); });
      if (got < 0) return errno;
      if (got == 0) return EIO;  // the image ends before the volume does
      out = out.subspan(static_cast<std::size_t>(got));
      offset += static_cast<std::uint64_t>(got);
    }
    return 0;
  }

 private:
  int fd_;
};

}  // namespace

int OpenByteSource(std::string_view path, std::unique_ptr<ByteSource>& out) {
  const std::string name(path);
  // O_CLOEXEC keeps the descriptor out of any child process started later.
  const int fd = Retried([&name] { return open(name.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return errno;
  out = std::make_unique<FileByteSource>(fd);
  return 0;
}

}  // namespace kestrum
