#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/std_streams.h"

namespace kestrum {
namespace {

int FdOf(StdStream stream) { return stream == StdStream::kOut ? STDOUT_FILENO : STDERR_FILENO; }

// A stream left non-blocking by whoever handed it over says "try again" when full: wait for room.
bool WaitUntilWritable(int fd) {
  pollfd wanted{fd, POLLOUT, 0};
  for (;;) {
    if (::poll(&wanted, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

void GuardStandardStreams() {
  // /dev/null opened for the wrong direction: the lowest free number is the closed stream's.
  const int wrong_way[] = {O_WRONLY, O_RDONLY, O_RDONLY};
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int placeholder = ::open("/dev/null", wrong_way[fd] | O_CLOEXEC);
    if (placeholder >= 0 && placeholder != fd) ::close(placeholder);
  }
}

int WriteAll(StdStream stream, std::string_view text) {
  const int fd = FdOf(stream);
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written > 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written == 0) return EIO;  // no progress and no reason: never spin
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitUntilWritable(fd)) continue;
    return errno;
  }
  return 0;
}

bool IsTerminal(StdStream stream) { return ::isatty(FdOf(stream)) == 1; }

bool TakesText(StdStream) { return false; }

const TextEncoding& DefaultOutputEncoding() { return Utf8Encoding(); }

// Terminals here act on the escapes every terminal since the VT100 knows, save those that say
// they are dumb.
bool TerminalTakesEscapes(StdStream) {
  const char* term = std::getenv("TERM");
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

}  // namespace kestrum
