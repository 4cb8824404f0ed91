/*
 * Reads and writes whole files through POSIX descriptors, each function returning 0 or the errno
 * of its first failure.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/read_file.h"

namespace kestrum {

int ReadWholeFile(const std::string& path, std::string& out,
                  const std::function<bool(std::string_view)>& go_on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buffer[65536];
  int error = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
      // The callback sees all text read so far after each chunk; false stops the read early and
      // still returns 0.
      if (!go_on(out)) break;
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  ::close(fd);
  return error;
}

int WriteWholeFile(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = 0;
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put >= 0) {
      text.remove_prefix(static_cast<std::size_t>(put));
    } else if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  // A failed close is reported only when no write failed first; EINTR from close is not counted as
  // an error.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

}  // namespace kestrum
