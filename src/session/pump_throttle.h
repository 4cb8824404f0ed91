#pragma once

#include <chrono>

namespace kestrum {

// A front end's sense of time; tests give it a fake one.
class SessionClock {
 public:
  virtual ~SessionClock() = default;
  virtual std::chrono::steady_clock::time_point Now() = 0;
};
SessionClock& SteadyClock();

// Lets work that the walk's pauses would repeat millions of times (running the event loop,
// redrawing progress) run at most once per interval. Checking costs one clock read.
class PumpThrottle {
 public:
  explicit PumpThrottle(std::chrono::milliseconds interval, SessionClock& clock = SteadyClock())
      : interval_(interval), clock_(clock) {}

  void SetInterval(std::chrono::milliseconds interval) { interval_ = interval; }
  // The next Due() answers true.
  void Restart() { ran_ = false; }
  bool Due() { return !ran_ || clock_.Now() - last_ >= interval_; }
  // The interval counts from the end of the work, so slow work cannot fill every pause.
  void Ran() {
    last_ = clock_.Now();
    ran_ = true;
  }

 private:
  std::chrono::milliseconds interval_;
  SessionClock& clock_;
  std::chrono::steady_clock::time_point last_{};
  bool ran_ = false;
};

}  // namespace kestrum
