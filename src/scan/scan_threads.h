#pragma once

namespace kestrum {

inline constexpr unsigned kMaxScanThreads = 8;

// The number of threads a walk uses: `requested` when it is not 0, else KESTRUM_THREADS from the
// environment, else the platform-neutral default for this machine. Always 1 to kMaxScanThreads.
unsigned ScanThreads(unsigned requested = 0);

}  // namespace kestrum
