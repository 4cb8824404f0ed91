#pragma once

#include <atomic>
#include <cstdint>

namespace kestrum {

// Sleeping until a worker moves a value on. The standard library's atomic wait is not used on
// every platform: mingw-w64's GCC 12 builds it on a mutex and condition pool that can miss a
// wake-up (GCC bug 106183), which hung the walk. Each platform's file takes its own primitive.
//
// Returns when `value` may differ from `seen`; it can return spuriously, so callers re-check.
void WaitWhileEqual(const std::atomic<std::uint32_t>& value, std::uint32_t seen);
void WaitWhileEqual(const std::atomic<std::uint8_t>& value, std::uint8_t seen);
// Wakes every thread waiting on `value`; call it after the store that moved the value on.
void WakeAllWaiting(std::atomic<std::uint32_t>& value);
void WakeAllWaiting(std::atomic<std::uint8_t>& value);

}  // namespace kestrum
