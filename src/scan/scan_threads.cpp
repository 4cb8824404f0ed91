#include "scan/scan_threads.h"

#include <algorithm>
#include <cstdlib>

namespace kestrum {
namespace {

// KESTRUM_THREADS as a count, 0 when unset or not a plain number.
unsigned ThreadsFromEnvironment() {
  const char* text = std::getenv("KESTRUM_THREADS");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const unsigned long threads = std::strtoul(text, &end, 10);
  if (*end != '\0') return 0;
  return static_cast<unsigned>(std::min<unsigned long>(threads, kMaxScanThreads));
}

}  // namespace

unsigned ScanThreads(unsigned requested) {
  unsigned threads = requested != 0 ? requested : ThreadsFromEnvironment();
  if (threads == 0) threads = kDefaultScanThreads;
  return std::min(threads, kMaxScanThreads);
}

}  // namespace kestrum
