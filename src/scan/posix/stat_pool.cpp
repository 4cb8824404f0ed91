#include "scan/posix/stat_pool.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "scan/posix/retried.h"

namespace kestrum {
namespace {

// Below this a batch is not worth the hand-off.
constexpr std::size_t kShareFrom = 4;
// A helper stays hot this long after its last batch; a walk hands out one every few
// microseconds, so it parks only when the walk is over or busy elsewhere.
constexpr auto kSpinFor = std::chrono::microseconds(300);
// The pool times windows of this many batches, walk included, alone and shared, and keeps to
// the faster way, trying the other one now and then, less often while the tries confirm the
// choice: on a machine whose other cores are busy, a helper thread slows the walk down instead
// of speeding it up.
constexpr std::size_t kWindowBatches = 64;
constexpr std::size_t kTryOtherEvery = 16;
constexpr std::size_t kTryAtLeastEvery = 64;
// Batch numbers: none open, and the pool is being torn down.
constexpr std::uint32_t kNoBatch = 0;
constexpr std::uint32_t kStopping = ~0U;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

}  // namespace

FileStat StatOne(int dir, std::string_view name) {
  char buffer[256];
  std::string long_name;
  const char* path = buffer;
  if (name.size() < sizeof buffer) {
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
  } else {
    long_name.assign(name);
    path = long_name.c_str();
  }
  struct stat st;
  if (Retried([&] { return ::fstatat(dir, path, &st, AT_SYMLINK_NOFOLLOW); }) != 0)
    return {errno, EntryKind::kOther, 0};
  return {0,
          KindOfMode(st.st_mode),
          static_cast<std::uint64_t>(st.st_size),
          static_cast<std::uint64_t>(st.st_blocks) * 512,  // st_blocks counts 512-byte units
          static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_nlink)};
}

StatPool::~StatPool() {
  if (helpers_.empty()) return;
  published_.store(kStopping);
  published_.notify_all();
  for (Helper& helper : helpers_) helper.thread.join();
}

void StatPool::StartHelpers() {
  helpers_ = std::vector<Helper>(helper_count_);
  for (Helper& helper : helpers_)
    helper.thread = std::thread([this, &helper] { HelperLoop(helper); });
}

void StatPool::Stat(int dir, const NameList& list, std::span<const std::uint32_t> indexes,
                    std::span<FileStat> out) {
  if (helper_count_ == 0 || indexes.size() < kShareFrom) {
    StatAlone(dir, list, indexes, out);
    return;
  }
  if (window_batches_ == 0) window_start_ = std::chrono::steady_clock::now();
  if (sharing_) {
    StatShared(dir, list, indexes, out);
  } else {
    StatAlone(dir, list, indexes, out);
  }
  window_items_ += indexes.size();
  if (++window_batches_ == kWindowBatches) EndWindow();
}

void StatPool::StatAlone(int dir, const NameList& list, std::span<const std::uint32_t> indexes,
                         std::span<FileStat> out) {
  for (std::size_t k = 0; k < indexes.size(); ++k) out[k] = StatOne(dir, list.name(indexes[k]));
}

void StatPool::StatShared(int dir, const NameList& list, std::span<const std::uint32_t> indexes,
                          std::span<FileStat> out) {
  if (helpers_.empty()) StartHelpers();

  batch_ = {dir, &list, indexes, out};
  next_.store(0, std::memory_order_relaxed);
  if (++last_batch_ == kNoBatch || last_batch_ == kStopping) last_batch_ = 1;
  const std::uint32_t id = last_batch_;
  published_.store(id);
  if (asleep_.load() != 0) {
    published_.notify_all();
  }
  TakeItems();

  // Close the batch, then wait for any helper that joined it before it closed. A helper that
  // joins later sees the batch closed and leaves without touching it.
  published_.store(kNoBatch);
  for (Helper& helper : helpers_) {
    for (unsigned spins = 0; helper.joined.load() == id; ++spins) {
      if (spins < 4096) {
        CpuRelax();
      } else {
        std::this_thread::yield();  // its core is taken by someone else: let it finish
      }
    }
  }
}

void StatPool::EndWindow() {
  const std::chrono::duration<double, std::nano> elapsed =
      std::chrono::steady_clock::now() - window_start_;
  const double per_item = elapsed.count() / static_cast<double>(window_items_);
  Pace& pace = sharing_ ? shared_pace_ : alone_pace_;
  pace.ns_per_item = pace.known ? (pace.ns_per_item + per_item) / 2 : per_item;
  pace.known = true;
  window_batches_ = window_items_ = 0;

  if (!alone_pace_.known || !shared_pace_.known) {
    sharing_ = !sharing_;
    return;
  }
  const bool faster_shared = shared_pace_.ns_per_item <= alone_pace_.ns_per_item;
  if (trying_other_) {
    // A try that confirms the choice makes the next one come later; one that overturns it
    // brings the tries back to their first pace.
    trying_other_ = false;
    try_every_ =
        sharing_ == faster_shared ? kTryOtherEvery : std::min(try_every_ * 2, kTryAtLeastEvery);
    windows_since_try_ = 0;
  }
  sharing_ = faster_shared;
  if (++windows_since_try_ >= try_every_) {
    sharing_ = !sharing_;
    trying_other_ = true;
    windows_since_try_ = 0;
  }
}

void StatPool::TakeItems() {
  const Batch& batch = batch_;
  const std::size_t count = batch.indexes.size();
  for (;;) {
    const std::size_t k = next_.fetch_add(1, std::memory_order_relaxed);
    if (k >= count) return;
    batch.out[k] = StatOne(batch.dir, batch.list->name(batch.indexes[k]));
  }
}

void StatPool::HelperLoop(Helper& self) {
  std::uint32_t seen = 0;
  while (WaitForBatch(seen)) {
    self.joined.store(seen);
    if (published_.load() == seen) TakeItems();
    self.joined.store(0, std::memory_order_release);
  }
}

bool StatPool::WaitForBatch(std::uint32_t& seen) {
  auto spin_start = std::chrono::steady_clock::now();
  for (unsigned spins = 1;; ++spins) {
    const std::uint32_t current = published_.load(std::memory_order_acquire);
    if (current == kStopping) return false;
    if (current != kNoBatch && current != seen) {
      seen = current;
      return true;
    }
    CpuRelax();
    if (spins % 256 != 0) continue;
    if (std::chrono::steady_clock::now() - spin_start < kSpinFor) continue;
    asleep_.fetch_add(1);
    published_.wait(current);
    asleep_.fetch_sub(1);
    spin_start = std::chrono::steady_clock::now();
  }
}

}  // namespace kestrum
