#pragma once

#include <cerrno>

namespace kestrum {

// Makes a system call again while a signal cut it short (EINTR, as a network or FUSE file system
// may answer to Ctrl-C): the walk stops at a directory boundary of its own, and an interrupted
// call must not count as an item that could not be read.
template <typename Call>
auto Retried(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace kestrum
