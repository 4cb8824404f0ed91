#pragma once
// Runs a program with a deadline and reports how it ended, its output and its peak memory.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrum::testing {

struct ChildOptions {
  std::chrono::seconds deadline{120};  // then the child is killed
  std::optional<rlim_t> open_file_limit;
  // Runs in the child just before the program starts, its output already captured: to change
  // its streams, directory or privileges. It may _exit(126) when it cannot.
  std::function<void()> in_child;
  // Runs beside the child while its output is read, to signal it for instance.
  std::function<void(pid_t)> while_running;
};

struct ChildResult {
  bool started = false;
  bool timed_out = false;
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
  double seconds = 0;
  std::uint64_t peak_kib = 0;
  bool survived() const { return started && !timed_out && signal == 0; }
};

ChildResult RunChild(const std::vector<std::string>& argv, const ChildOptions& options = {});
// Options with one hook set.
inline ChildOptions InChild(std::function<void()> hook) {
  ChildOptions options;
  options.in_child = std::move(hook);
  return options;
}
inline ChildOptions WhileRunning(std::function<void(pid_t)> hook) {
  ChildOptions options;
  options.while_running = std::move(hook);
  return options;
}

// The integer that follows `"field": ` in the JSON text, if any.
std::optional<std::uint64_t> JsonNumber(const std::string& json, const std::string& field);

// Lines of standard error that name an item that could not be read.
std::vector<std::string> SkipLines(const std::string& err);

// Whether strace can trace a child here.
bool StraceWorks();

struct InjectedRun {
  ChildResult run;
  std::uint64_t visible_names = 0;  // listed by the call found, when it is a listing
};

// Runs `argv` under strace twice: once to find the first call of `syscall` whose traced text
// holds `needle`, then failing the call `later` calls after it with `error`. Empty when strace
// did not fail that call. `log` is a scratch file.
std::optional<InjectedRun> InjectFault(const std::vector<std::string>& argv,
                                       const std::string& syscall, const std::string& needle,
                                       const std::string& error, int later, const std::string& log);

}  // namespace kestrum::testing
