// Worker threads on Windows: the C runtime's threads with a small reserved stack.
#include <process.h>
#include <windows.h>

#include <new>

#include "scan/worker_thread.h"

namespace kestrum {
namespace {

unsigned __stdcall RunBody(void* argument) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  (*body)();
  return 0;
}

}  // namespace

struct WorkerThread::Native {
  HANDLE thread = nullptr;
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
  auto* argument = new (std::nothrow) std::function<void()>(std::move(body));
  auto native = std::unique_ptr<Native>(new (std::nothrow) Native);
  if (argument == nullptr || native == nullptr) {
    delete argument;
    return false;
  }
  const std::uintptr_t thread =
      _beginthreadex(nullptr, static_cast<unsigned>(kStackBytes), RunBody, argument,
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == 0) {
    delete argument;
    return false;
  }
  native->thread = reinterpret_cast<HANDLE>(thread);
  native_ = std::move(native);
  return true;
}

void WorkerThread::Join() {
  if (!native_) return;
  WaitForSingleObject(native_->thread, INFINITE);
  CloseHandle(native_->thread);
  native_.reset();
}

std::uint64_t ThreadBlockingWaits() {
  thread_local std::uint64_t calls = 0;
  return ++calls;
}

}  // namespace kestrum
