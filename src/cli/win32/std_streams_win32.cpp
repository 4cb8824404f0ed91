#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "cli/std_streams.h"

namespace kestrum {
namespace {

int FdOf(StdStream stream) { return stream == StdStream::kOut ? 1 : 2; }

}  // namespace

// The C runtime gives a closed standard stream no number that a later open could take.
void GuardStandardStreams() {}

int WriteAll(StdStream stream, std::string_view text) {
  const int fd = FdOf(stream);
  while (!text.empty()) {
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(text.size(), INT_MAX));
    const int written = ::_write(fd, text.data(), chunk);
    if (written > 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written == 0) return EIO;
    if (errno == EINTR) continue;
    return errno;
  }
  return 0;
}

bool IsTerminal(StdStream stream) { return ::_isatty(FdOf(stream)) != 0; }

}  // namespace kestrum
