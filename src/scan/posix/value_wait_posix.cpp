#include "scan/value_wait.h"

namespace kestrum {

// On Linux the standard library waits on a futex of the value itself.
void WaitWhileEqual(const std::atomic<std::uint32_t>& value, std::uint32_t seen) {
  value.wait(seen, std::memory_order_acquire);
}

void WaitWhileEqual(const std::atomic<std::uint8_t>& value, std::uint8_t seen) {
  value.wait(seen, std::memory_order_acquire);
}

void WakeAllWaiting(std::atomic<std::uint32_t>& value) { value.notify_all(); }

void WakeAllWaiting(std::atomic<std::uint8_t>& value) { value.notify_all(); }

}  // namespace kestrum
