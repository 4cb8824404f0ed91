/*
 * Runs a program in a forked child with its standard output and error sent into pipes, reads both
 * pipes until they close or a deadline passes, then reaps the child with wait4 to learn how it
 * ended and its peak memory. The child may first lower its open-file limit and run a hook; a
 * second hook may run on its own thread, given the child's pid, while output is read. InjectFault
 * builds on RunChild: a first strace run logs the calls of one syscall to find the call whose text
 * holds a needle, and a second run makes strace fail a chosen call. JsonNumber and SkipLines pick
 * values out of the captured output.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace kestrum::testing {
namespace {

// Runs only in the forked child and ends with _exit, never a return. The pipe descriptors carry
// O_CLOEXEC, but dup2 clears that flag on the copies, so only standard output and error stay open
// after exec. Exit code 126 means the file limit could not be set; 127 means execv failed. execv
// takes argv[0] as a path and does no PATH search.
[[noreturn]] void ExecChild(const std::vector<std::string>& argv, const ChildOptions& options,
                            int out_fd, int err_fd) {
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  if (options.open_file_limit) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Only the soft limit changes and the hard limit is kept as read, so asking for more than the
    // hard limit makes setrlimit fail and the child exit with 126.
    limit.rlim_cur = *options.open_file_limit;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
  }
  if (options.in_child) options.in_child();
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

// Reads both pipes until they close or the deadline passes.
bool Drain(int out_fd, int err_fd, std::string& out, std::string& err,
           std::chrono::steady_clock::time_point deadline) {
  // poll skips entries whose fd is negative, which is how a pipe that has closed drops out of the
  // loop.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is worked out again on each pass, so a wakeup by EINTR or a partial read never
    // stretches the deadline.
    if (left.count() <= 0) return false;
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

// The calls in a strace log, one per line, without its exit line.
std::vector<std::string> TracedCalls(const std::string& log_path) {
  std::ifstream log(log_path);
  std::vector<std::string> calls;
  for (std::string line; std::getline(log, line);) {
    // Keeps lines that hold a call's parenthesis and drops those starting with "+++".
    if (line.find('(') != std::string::npos && line.rfind("+++", 0) != 0) calls.push_back(line);
  }
  return calls;
}

// Counts the d_name fields whose value does not start with '.', so ".", ".." and hidden names are
// left out: d_name="." d_name=".." d_name="a" gives 1.
std::uint64_t VisibleNames(const std::string& call) {
  std::uint64_t names = 0;
  for (std::size_t at = call.find("d_name=\""); at != std::string::npos;
       at = call.find("d_name=\"", at + 1)) {
    if (call[at + 8] != '.') ++names;
  }
  return names;
}

}  // namespace

bool StraceWorks() {
  const ChildResult probe = RunChild({"/usr/bin/strace", "-qq", "-o", "/dev/null", "/bin/true"});
  return probe.survived() && probe.exit_code == 0;
}

std::optional<InjectedRun> InjectFault(const std::vector<std::string>& argv,
                                       const std::string& syscall, const std::string& needle,
                                       const std::string& error, int later,
                                       const std::string& log) {
  const std::string trace = "trace=" + syscall;
  // The leak checker needs ptrace itself, which a traced process cannot have.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Any ASAN_OPTIONS already set are kept and detect_leaks=0 is appended; strace -E passes the
  // result to the traced program only.
  const std::string no_leak_check =
      "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  // The two runs together are tried up to three times, because the second run's calls may not line
  // up with the first's.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // -v and -s 64 print structures in full and strings up to 64 bytes, so the needle can match
    // entry names.
    std::vector<std::string> dry = {"/usr/bin/strace", "-qq", "-v", "-s", "64", "-E",
                                    no_leak_check,     "-o",  log,  "-e", trace};
    dry.insert(dry.end(), argv.begin(), argv.end());
    if (!RunChild(dry).survived()) return std::nullopt;
    const std::vector<std::string> calls = TracedCalls(log);
    std::size_t found = 0;
    while (found < calls.size() && calls[found].find(needle) == std::string::npos) ++found;
    if (found == calls.size()) return std::nullopt;
    // Indexes count only calls of `syscall`, since the trace filter leaves the others out, and
    // strace's when= counts from 1. For example, a needle found at index 3 with later 2 gives
    // target 5 and when=6.
    const std::size_t target = found + static_cast<std::size_t>(later);

    InjectedRun injected;
    injected.visible_names = VisibleNames(calls[found]);
    const std::string inject =
        "inject=" + syscall + ":error=" + error + ":when=" + std::to_string(target + 1);
    std::vector<std::string> run = {
        "/usr/bin/strace", "-qq", "-E", no_leak_check, "-o", log, "-e", trace, "-e", inject};
    run.insert(run.end(), argv.begin(), argv.end());
    injected.run = RunChild(run);
    const std::vector<std::string> failed = TracedCalls(log);
    // The result is accepted only when the second log shows the target call as INJECTED; when
    // later is 0, that same line must also hold the needle.
    if (target < failed.size() && failed[target].find("(INJECTED)") != std::string::npos &&
        (later != 0 || failed[target].find(needle) != std::string::npos)) {
      return injected;
    }
  }
  return std::nullopt;
}

ChildResult RunChild(const std::vector<std::string>& argv, const ChildOptions& options) {
  ChildResult result;
  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC keeps the read ends out of the exec'd program, so the parent sees end of file once
  // the write ends close.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return result;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) ExecChild(argv, options, out_pipe[1], err_pipe[1]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // fork failed: started stays false, so survived() is false.
  if (pid < 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return result;
  }
  result.started = true;
  std::thread beside;
  if (options.while_running) beside = std::thread(options.while_running, pid);
  result.timed_out =
      !Drain(out_pipe[0], err_pipe[0], result.out, result.err, start + options.deadline);
  // Drain has already stopped reading; wait4 below reaps the killed child.
  if (result.timed_out) ::kill(pid, SIGKILL);
  // Joined before the child is reaped, so its pid cannot name another process meanwhile.
  if (beside.joinable()) beside.join();
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // On Linux, ru_maxrss is reported in KiB.
  result.peak_kib = static_cast<std::uint64_t>(usage.ru_maxrss);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  // A child killed for timing out gets no signal, so timed_out alone reports it; exit_code stays
  // -1 for every signal.
  if (WIFSIGNALED(status) && !result.timed_out) result.signal = WTERMSIG(status);
  return result;
}

std::optional<std::uint64_t> JsonNumber(const std::string& json, const std::string& field) {
  // Matches only the first occurrence, with exactly one space after the colon.
  const std::string label = "\"" + field + "\": ";
  const std::size_t at = json.find(label);
  if (at == std::string::npos) return std::nullopt;
  const char* digits = json.c_str() + at + label.size();
  char* end = nullptr;
  const unsigned long long value = std::strtoull(digits, &end, 10);
  // No digits after the label gives empty rather than 0.
  if (end == digits) return std::nullopt;
  return value;
}

std::vector<std::string> SkipLines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream stream(err);
  std::string line;
  while (std::getline(stream, line)) {
    if (line.rfind("kestrum-cli: cannot read ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace kestrum::testing
