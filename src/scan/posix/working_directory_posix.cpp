#include <unistd.h>

#include <cerrno>
#include <vector>

#include "scan/root_path.h"

namespace kestrum {

std::optional<std::string> WorkingDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Past the system's path limit the C library still names it, given room.
    if (errno != ERANGE || buffer.size() >= (std::size_t{1} << 24)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  // Linux marks a working directory that is out of reach (removed, or outside a chroot) so.
  if (buffer[0] != '/') return std::nullopt;
  return std::string(buffer.data());
}

}  // namespace kestrum
