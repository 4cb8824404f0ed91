#pragma once

namespace kestrum {

inline constexpr unsigned kMaxScanThreads = 64;
// Sixteen directory reads in flight is what a cold disk wants; on a warm cache the walk keeps
// only one or two of them busy, whatever the machine's core count.
inline constexpr unsigned kDefaultScanThreads = 16;

// The number of threads a walk uses: `requested` when it is not 0, else KESTRUM_THREADS from the
// environment, else the platform-neutral default for this machine. Always 1 to kMaxScanThreads.
unsigned ScanThreads(unsigned requested = 0);

}  // namespace kestrum
