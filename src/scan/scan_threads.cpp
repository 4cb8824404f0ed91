/*
 * Picks a walk's thread count: a nonzero request clamped to kMaxScanThreads, else a valid
 * KESTRUM_THREADS, else the default. A separate warning reports a variable that names no count.
 */
#include "scan/scan_threads.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace kestrum {
namespace {

const char* ThreadsVariable() { return std::getenv("KESTRUM_THREADS"); }

}  // namespace

std::optional<unsigned> ThreadCountNamed(std::string_view text) {
  unsigned threads = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threads);
  // An empty text, a sign, trailing characters or a value too large for unsigned all fail.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (threads < 1 || threads > kMaxScanThreads) return std::nullopt;
  return threads;
}

unsigned ScanThreads(unsigned requested) {
  // A request above the maximum is clamped, unlike the variable, which is then ignored.
  if (requested != 0) return std::min(requested, kMaxScanThreads);
  const char* text = ThreadsVariable();
  if (text == nullptr) return kDefaultScanThreads;
  return ThreadCountNamed(text).value_or(kDefaultScanThreads);
}

std::string ThreadsEnvironmentWarning() {
  const char* text = ThreadsVariable();
  if (text == nullptr || ThreadCountNamed(text)) return {};
  return "KESTRUM_THREADS=" + std::string(text) + " ignored: it takes a number from 1 to " +
         std::to_string(kMaxScanThreads);
}

}  // namespace kestrum
