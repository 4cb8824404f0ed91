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

}  // namespace kestrum
