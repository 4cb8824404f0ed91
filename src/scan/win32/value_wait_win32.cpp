#include <windows.h>

#include "scan/value_wait.h"

namespace kestrum {
namespace {

// WaitOnAddress compares the bytes of the value itself, so the atomic must be exactly its value.
template <typename T>
void WaitOnValue(const std::atomic<T>& value, T seen) {
  static_assert(std::atomic<T>::is_always_lock_free && sizeof(std::atomic<T>) == sizeof(T));
  auto* address = const_cast<std::atomic<T>*>(&value);
  WaitOnAddress(address, &seen, sizeof seen, INFINITE);
}

}  // namespace

void WaitWhileEqual(const std::atomic<std::uint32_t>& value, std::uint32_t seen) {
  WaitOnValue(value, seen);
}

void WaitWhileEqual(const std::atomic<std::uint8_t>& value, std::uint8_t seen) {
  WaitOnValue(value, seen);
}

void WakeAllWaiting(std::atomic<std::uint32_t>& value) { WakeByAddressAll(&value); }

void WakeAllWaiting(std::atomic<std::uint8_t>& value) { WakeByAddressAll(&value); }

}  // namespace kestrum
