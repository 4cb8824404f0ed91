// kestrum-bench-file-list: what the window's file list costs on a big tree, both ways it could be
// made. Noting the largest files of each key during the run (what the window does), against a
// plain run, and a walk restricted to one key afterwards (the way not taken). Each measurement
// runs in its own process, so that its peak memory is its own.
//   kestrum-bench-file-list ROOT [ROUNDS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "results/file_list.h"
#include "scan/file_system.h"
#include "scan/root_path.h"
#include "scan/scan_filter.h"
#include "scan/walk.h"
#include "session/run_record.h"

namespace kestrum::bench {
namespace {

class QuietHost final : public WalkHost {
 public:
  bool StopRequested() override { return false; }
  int SubdirsWanted() override { return 1; }
  void DirectoryEntered(const WalkProgress&) override {}
  void PumpEvents() override {}
  void ItemSkipped(std::string_view, int) override {}
};

// Notes every tallied file, as the window's session does.
class NotingHost final : public WalkHost {
 public:
  explicit NotingHost(std::function<void(std::string_view, std::string_view, std::uint64_t)> note,
                      std::function<void(std::string_view)> entered = {})
      : note_(std::move(note)), entered_(std::move(entered)) {}
  bool StopRequested() override { return false; }
  int SubdirsWanted() override { return 1; }
  void DirectoryEntered(const WalkProgress& progress) override {
    if (entered_) entered_(progress.working_path);
  }
  void PumpEvents() override {}
  void ItemSkipped(std::string_view, int) override {}
  void FileTallied(std::string_view directory, std::string_view name, std::uint64_t size) override {
    note_(directory, name, size);
  }

 private:
  std::function<void(std::string_view, std::string_view, std::uint64_t)> note_;
  std::function<void(std::string_view)> entered_;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs `work` in a child; prints its line and the child's peak resident memory.
void Measure(const char* label, const std::function<std::string()>& work) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string line = work();
    std::printf("%-28s %s", label, line.c_str());
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  // Processor time tells the work apart from waiting on a busy machine.
  std::printf("  cpu %.2f s user %.2f s system  peak %ld MB\n", seconds(usage.ru_utime),
              seconds(usage.ru_stime), usage.ru_maxrss / 1024);
}

std::string PlainRun(const RootPath& root) {
  auto fs = MakePlatformFileSystem();
  Tally tally;
  QuietHost host;
  const auto start = std::chrono::steady_clock::now();
  DirectoryWalk(tally, *fs, host).ListFiles(root);
  char line[160];
  std::snprintf(line, sizeof line, "%.3f s  files %llu", Seconds(start),
                static_cast<unsigned long long>(tally.FileCount()));
  return line;
}

// The window's way: the run notes the largest files of every key, then a click builds the list.
std::string RecordingRun(const RootPath& root) {
  auto fs = MakePlatformFileSystem();
  Tally tally;
  RunRecord record(root.shown);
  NotingHost host(
      [&record](std::string_view directory, std::string_view name, std::uint64_t size) {
        record.files.FileCounted(directory, name, size);
      },
      [&record](std::string_view path) {
        record.files.DirectoryEntered(path.substr(std::min(record.root.size(), path.size())));
      });
  const auto start = std::chrono::steady_clock::now();
  DirectoryWalk(tally, *fs, host).ListFiles(root);
  const double run = Seconds(start);
  ShownTable shown{{tally.rows().begin(), tally.rows().end()}, tally.counts()};
  const auto biggest =
      std::max_element(shown.rows.begin(), shown.rows.end(),
                       [](const TallyRow& a, const TallyRow& b) { return a.count < b.count; });
  const auto click = std::chrono::steady_clock::now();
  const ListReport report =
      FileListReport(record, shown, static_cast<std::size_t>(biggest - shown.rows.begin()) + 2);
  const double click_ms = Seconds(click) * 1000;
  char line[200];
  std::snprintf(
      line, sizeof line,
      "%.3f s  keys %zu  kept %zu  held %.1f MB  list of \"%s\" (%zu lines) built in %.2f ms", run,
      shown.rows.size(), record.files.KeptTotal(), record.files.MemoryUse() / 1e6,
      biggest->key.c_str(), report.lines.size(), click_ms);
  return line;
}

// The other way: walk again, statting only the files of one key, keeping all of them.
std::string RestrictedWalk(const RootPath& root, const std::string& key) {
  auto fs = MakePlatformFileSystem();
  Tally tally;
  KeyFiles files(key, root.shown);
  NotingHost host([&files](std::string_view directory, std::string_view name, std::uint64_t size) {
    files.FileCounted(directory, name, size);
  });
  WalkFilterOptions only;
  only.only_key = key;
  const WalkFilter filter(std::move(only));
  const auto start = std::chrono::steady_clock::now();
  DirectoryWalk(tally, *fs, host, filter).ListFiles(root);
  char line[160];
  std::snprintf(line, sizeof line, "%.3f s  files of \"%s\" %llu", Seconds(start), key.c_str(),
                static_cast<unsigned long long>(files.count()));
  return line;
}

std::string BiggestKey(const RootPath& root) {
  auto fs = MakePlatformFileSystem();
  Tally tally;
  QuietHost host;
  DirectoryWalk(tally, *fs, host).ListFiles(root);
  const auto rows = tally.rows();
  return std::max_element(rows.begin(), rows.end(),
                          [](const TallyRow& a, const TallyRow& b) { return a.count < b.count; })
      ->key;
}

}  // namespace
}  // namespace kestrum::bench

int main(int argc, char** argv) {
  using namespace kestrum::bench;
  if (argc < 2) {
    std::fprintf(stderr, "usage: kestrum-bench-file-list ROOT [ROUNDS]\n");
    return 2;
  }
  const kestrum::RootPath root = kestrum::ResolveRoot(argv[1]);
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string key = BiggestKey(root);  // also warms the cache
  for (int round = 0; round < rounds; ++round) {
    Measure("plain run", [&] { return PlainRun(root); });
    Measure("run noting largest files", [&] { return RecordingRun(root); });
    Measure("walk restricted to a key", [&] { return RestrictedWalk(root, key); });
  }
  return 0;
}
