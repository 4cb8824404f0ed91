#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrum {

inline constexpr unsigned kMaxScanThreads = 64;
// Sixteen directory reads in flight is what a cold disk wants; on a warm cache the walk keeps
// only one or two of them busy, whatever the machine's core count.
inline constexpr unsigned kDefaultScanThreads = 16;

// A thread count as `--threads` and KESTRUM_THREADS take it: decimal digits, 1 to kMaxScanThreads.
std::optional<unsigned> ThreadCountNamed(std::string_view text);

// The number of threads a walk uses: `requested` when it is not 0, else KESTRUM_THREADS from the
// environment when it names a count, else the default. Always 1 to kMaxScanThreads.
unsigned ScanThreads(unsigned requested = 0);

// One line (without its end) saying that KESTRUM_THREADS is ignored, when it is set to
// something that names no count; else empty.
std::string ThreadsEnvironmentWarning();

}  // namespace kestrum
