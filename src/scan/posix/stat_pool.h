#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "scan/file_system.h"

namespace kestrum {

// Shares the fstatat calls of one batch between the calling thread and a few helper threads.
// Each result lands at its own index, so the caller sees exactly what one thread would give;
// the call returns only when no helper still touches the batch. Whether a batch is shared at all
// follows what has been faster lately, so a busy machine costs little.
class StatPool {
 public:
  explicit StatPool(unsigned helpers) : helper_count_(helpers) {}
  StatPool(const StatPool&) = delete;
  StatPool& operator=(const StatPool&) = delete;
  ~StatPool();

  void Stat(int dir, const NameList& list, std::span<const std::uint32_t> indexes,
            std::span<FileStat> out);

 private:
  struct alignas(64) Helper {
    std::atomic<std::uint32_t> joined{0};  // the batch it takes part in, 0 for none
    std::thread thread;
  };
  struct Batch {
    int dir = -1;
    const NameList* list = nullptr;
    std::span<const std::uint32_t> indexes;
    std::span<FileStat> out;
  };

  struct Pace {
    double ns_per_item = 0;
    bool known = false;
  };

  void StartHelpers();
  void HelperLoop(Helper& self);
  bool WaitForBatch(std::uint32_t& seen);
  void StatAlone(int dir, const NameList& list, std::span<const std::uint32_t> indexes,
                 std::span<FileStat> out);
  void StatShared(int dir, const NameList& list, std::span<const std::uint32_t> indexes,
                  std::span<FileStat> out);
  void TakeItems();
  void EndWindow();

  unsigned helper_count_;
  std::vector<Helper> helpers_;
  Batch batch_;
  alignas(64) std::atomic<std::uint32_t> published_{0};  // the open batch's number
  alignas(64) std::atomic<std::uint32_t> next_{0};       // next index of the batch to take
  alignas(64) std::atomic<std::uint32_t> asleep_{0};     // helpers parked in published_.wait
  std::uint32_t last_batch_ = 0;
  // Which way is faster on this machine at the moment.
  bool sharing_ = true;
  std::size_t window_batches_ = 0;
  std::size_t window_items_ = 0;
  std::chrono::steady_clock::time_point window_start_;
  Pace alone_pace_;
  Pace shared_pace_;
  std::size_t windows_since_try_ = 0;
  std::size_t try_every_ = 16;
  bool trying_other_ = false;
};

// One fstatat relative to `dir`, never following a link.
FileStat StatOne(int dir, std::string_view name);

}  // namespace kestrum
