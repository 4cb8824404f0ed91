#pragma once

#include <functional>

namespace kestrum::testing {

// Runs `body` while the process may hold at most `limit` open files, then restores the limit.
// Windows has no such limit: there `body` runs as it is. Throws when the limit cannot be set.
void WithOpenFileLimit(unsigned limit, const std::function<void()>& body);

}  // namespace kestrum::testing
