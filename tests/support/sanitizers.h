#pragma once

// Whether this build runs under the address or the thread sanitizer, which cost several times the
// time and memory of a plain build: the heaviest trees shrink there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRUM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRUM_SANITIZED 1
#endif
#endif

namespace kestrum::testing {

#ifdef KESTRUM_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace kestrum::testing
