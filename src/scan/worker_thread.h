#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace kestrum {

// A thread of the walk's read-ahead. Its stack is what a worker needs, not the platform's
// default of several MiB, so that many workers cost little address space.
class WorkerThread {
 public:
  static constexpr std::size_t kStackBytes = 256 * 1024;

  WorkerThread();
  WorkerThread(WorkerThread&& other) noexcept;
  WorkerThread& operator=(WorkerThread&& other) noexcept;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  ~WorkerThread();  // joins

  // Starts `body` on a new thread. False when the system makes no more threads (a process or
  // pids limit, or no memory for one): the caller goes on with the threads it has.
  bool Start(std::function<void()> body);
  void Join();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

// How often the calling thread has waited for something other than a processor (a disk, a
// share, a lock), where the platform tells; elsewhere a count that grows at every call, so that
// every slow step counts as a wait.
std::uint64_t ThreadBlockingWaits();

}  // namespace kestrum
