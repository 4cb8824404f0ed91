// Worker threads on POSIX systems: pthreads with a small stack, and a bound on the C library's
// allocator arenas.
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <new>

#include "scan/worker_thread.h"

namespace kestrum {
namespace {

// glibc gives each new thread an allocator arena of its own, up to eight a core, and each
// reserves 64 MiB of address space: at sixteen workers a gigabyte of virtual memory that a
// `ulimit -v` refuses. Workers allocate little; two arenas serve them and the walk.
void BoundAllocatorArenas() {
  static std::once_flag once;
  std::call_once(once, [] {
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, 2);
#endif
  });
}

void* RunBody(void* argument) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  (*body)();
  return nullptr;
}

}  // namespace

struct WorkerThread::Native {
  pthread_t thread;
};

WorkerThread::WorkerThread() = default;
WorkerThread::WorkerThread(WorkerThread&& other) noexcept = default;
WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
  if (this != &other) {
    Join();
    native_ = std::move(other.native_);
  }
  return *this;
}
WorkerThread::~WorkerThread() { Join(); }

bool WorkerThread::Start(std::function<void()> body) {
  BoundAllocatorArenas();
  auto* argument = new (std::nothrow) std::function<void()>(std::move(body));
  auto native = std::unique_ptr<Native>(new (std::nothrow) Native);
  if (argument == nullptr || native == nullptr) {
    delete argument;
    return false;
  }
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    delete argument;
    return false;
  }
  pthread_attr_setstacksize(&attributes, std::max<std::size_t>(kStackBytes, PTHREAD_STACK_MIN));
  const int error = pthread_create(&native->thread, &attributes, RunBody, argument);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    delete argument;
    return false;
  }
  native_ = std::move(native);
  return true;
}

void WorkerThread::Join() {
  if (!native_) return;
  pthread_join(native_->thread, nullptr);
  native_.reset();
}

// Voluntary context switches: a thread taken off its processor by other programs does not count.
std::uint64_t ThreadBlockingWaits() {
  rusage usage{};
  if (::getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
  return static_cast<std::uint64_t>(usage.ru_nvcsw);
}

}  // namespace kestrum
