// kestrum-bench-scan: times kestrum-cli against du -sb and find|awk on generated trees, taking
// turns in the same run, warm or with the page cache dropped before every command, and checks
// kestrum-cli's result against an independent count.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "results/result_order.h"
#include "tree_gen.h"

namespace kestrum::bench {
namespace {

// What a user would type to get the same table without Kestrum. Hidden entries are pruned and
// the key rule is the same: the lower-cased text after the last ".", or なし.
constexpr const char* kFindAwk =
    "find \"$1\" -mindepth 1 -name '.*' -prune -o -type f -printf '%s\\t%f\\n' | LC_ALL=C awk "
    "-F'\\t' "
    "'{ i = match($2, /\\.[^.]*$/); k = i ? tolower(substr($2, i + 1)) : \"なし\"; c[k]++; s[k] += "
    "$1 } "
    "END { for (k in c) printf \"%s\\t%d\\t%.0f\\n\", k, c[k], s[k] }'";

struct Command {
  std::string label;
  std::vector<std::string> argv;
  std::vector<std::string> env;  // NAME=value pairs added to the environment
  bool own_time = false;         // prints "run_ms=…", the time of its run without start-up
};

// Per process, so that two benchmarks at once do not share their files.
std::string TempPath(const char* name) {
  return "/tmp/kestrum-bench-" + std::to_string(getpid()) + "-" + name;
}

struct Sample {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time of the command and its children
  long peak_kb = 0;
  int status = 0;
};

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

Sample RunOnce(const Command& command, const std::string& stdout_path) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& pair : command.env) putenv(const_cast<char*>(pair.c_str()));
    const int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(out, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : command.argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(end - start).count(),
          Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The window's process spends most of its life starting Qt; it reports its run's own time.
Sample Measure(const Command& command) {
  if (!command.own_time) return RunOnce(command, "/dev/null");
  const std::string out = TempPath("own-time.txt");
  Sample sample = RunOnce(command, out);
  const std::string text = ReadFile(out);
  unlink(out.c_str());
  const std::size_t at = text.find("run_ms=");
  if (at == std::string::npos) {
    sample.status = sample.status != 0 ? sample.status : 1;
  } else {
    sample.seconds = std::atof(text.c_str() + at + 7) / 1000.0;
  }
  return sample;
}

// key -> "count\tsize", from TSV lines; the first line is skipped when `header` is set.
std::map<std::string, std::string> RowsOf(const std::string& text, bool header) {
  std::map<std::string, std::string> rows;
  std::istringstream lines(text);
  std::string line;
  if (header) std::getline(lines, line);
  while (std::getline(lines, line)) {
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) rows[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return rows;
}

// Cold runs read every directory and inode from the disk, as after a start-up. Only root may
// drop the caches.
bool CanDropCaches() { return geteuid() == 0 && access("/proc/sys/vm/drop_caches", W_OK) == 0; }

void DropCaches() {
  sync();
  std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

// A process that keeps one core busy, so that the walk's threads must share the others.
pid_t StartBusyLoop() {
  const pid_t pid = fork();
  if (pid == 0) {
    volatile std::uint64_t spin = 0;
    for (;;) spin = spin + 1;
  }
  return pid;
}

std::string EnsureTree(const std::string& base, const std::string& shape_name) {
  const std::string root = base + "/" + shape_name;
  const std::string ready = root + ".ready";
  if (access(ready.c_str(), F_OK) == 0) return root;
  std::fprintf(stderr, "generating %s ...\n", root.c_str());
  std::system(("rm -rf '" + root + "'").c_str());
  mkdir(base.c_str(), 0755);
  // In a child, so that the plan's memory never counts in a measured command's peak.
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string error = GenerateTree(*ShapeNamed(shape_name), root);
    if (!error.empty()) std::fprintf(stderr, "kestrum-bench-scan: %s\n", error.c_str());
    _exit(error.empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  std::ofstream(ready) << "done\n";
  return root;
}

std::string LoadAverage() {
  std::string load = ReadFile("/proc/loadavg");
  const std::size_t third = load.find(' ', load.find(' ', load.find(' ') + 1) + 1);
  return load.substr(0, third);
}

std::string SiblingPath(const char* relative) {
  std::vector<char> self(4096);
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  std::string path(self.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
  return path.substr(0, path.rfind('/') + 1) + relative;
}

std::string BuiltWindowBench() {
  const std::string path = SiblingPath("kestrum-bench-window");
  return access(path.c_str(), X_OK) == 0 ? path : "";
}

struct Options {
  std::string trees = "/tmp/kestrum-bench-trees";
  std::string cli = SiblingPath("../src/cli/kestrum-cli");
  std::string reference = SiblingPath("kestrum-ref-walk");
  std::string window = BuiltWindowBench();  // empty when the window was not built
  int pairs = 9;
  int million_pairs = 3;  // the 1,000,000-file tree takes seconds a command
  int table_rounds = 3;   // runs of the window on 100,000 extensions, sorting in each order
  bool cold = false;
  bool busy = false;
  std::vector<std::string> shapes = BenchmarkShapeNames();
  std::vector<std::string> also_threads;  // more thread counts of kestrum-cli to time
  int share_us = 0;       // > 0: every tree served as a slow share, each request waiting this long
  std::string slowshare;  // the script that mounts it
};

// The tree served through the slow share at TREE.share; "" when it could not be mounted.
std::string MountShare(const Options& options, const std::string& root) {
  const std::string mount = root + ".share";
  const std::string command = "'" + options.slowshare + "' mount " +
                              std::to_string(options.share_us) + " '" + root + "' '" + mount +
                              "' >/dev/null && mountpoint -q '" + mount + "'";
  if (std::system(command.c_str()) != 0) return "";
  return mount;
}

void UnmountShare(const Options& options, const std::string& mount) {
  std::system(("'" + options.slowshare + "' umount '" + mount + "'").c_str());
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--trees" && has_value) {
      options.trees = argv[++i];
    } else if (arg == "--cli" && has_value) {
      options.cli = argv[++i];
    } else if (arg == "--reference" && has_value) {
      options.reference = argv[++i];
    } else if (arg == "--window" && has_value) {
      options.window = argv[++i];
    } else if (arg == "--table-rounds" && has_value) {
      options.table_rounds = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--pairs" && has_value) {
      options.pairs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--million-pairs" && has_value) {
      options.million_pairs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--cold") {
      options.cold = true;
    } else if (arg == "--busy") {
      options.busy = true;
    } else if (arg == "--also-threads" && has_value) {
      std::istringstream counts(argv[++i]);
      for (std::string count; std::getline(counts, count, ',');) {
        if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos)
          return false;
        options.also_threads.push_back(count);
      }
    } else if (arg == "--share" && has_value) {
      options.share_us = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--slowshare" && has_value) {
      options.slowshare = argv[++i];
    } else if (arg == "--shapes" && has_value) {
      options.shapes.clear();
      std::istringstream names(argv[++i]);
      for (std::string name; std::getline(names, name, ',');) {
        if (!ShapeNamed(name)) return false;
        options.shapes.push_back(name);
      }
    } else {
      return false;
    }
  }
  return true;
}

// Runs kestrum-cli on one thread and with its default count, and compares with find|awk.
bool CheckResults(const Options& options, const std::string& root) {
  const std::string one = TempPath("t1.tsv");
  const std::string two = TempPath("t2.tsv");
  const std::string reference = TempPath("ref.tsv");
  RunOnce({"", {options.cli, "--format", "tsv", "--threads", "1", root}, {}}, one);
  RunOnce({"", {options.cli, "--format", "tsv", root}, {}}, two);
  RunOnce({"", {"sh", "-c", kFindAwk, "sh", root}, {}}, reference);
  const std::string text_one = ReadFile(one);
  const bool same_threads = text_one == ReadFile(two);
  const auto rows = RowsOf(text_one, true);
  const bool same_reference = rows == RowsOf(ReadFile(reference), false);
  const std::string walker = TempPath("walker.tsv");
  RunOnce({"", {options.reference, root}, {}}, walker);
  const bool same_walker = rows == RowsOf(ReadFile(walker), false);
  unlink(walker.c_str());
  for (const std::string& path : {one, two, reference}) unlink(path.c_str());
  std::printf(
      "  check: 1 thread == default threads: %s; rows (%zu keys) == find|awk: %s, == reference "
      "walker: "
      "%s\n",
      same_threads ? "yes" : "NO", rows.size(), same_reference ? "yes" : "NO",
      same_walker ? "yes" : "NO");
  return same_threads && same_reference && same_walker;
}

// A forked child starts with its parent's resident pages counted as its own peak, so the
// parent stays small: the check, which reads whole tables, runs in a child of its own.
bool CheckInChild(const Options& options, const std::string& root) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const bool equal = CheckResults(options, root);
    std::fflush(stdout);
    _exit(equal ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double PairRatio(const std::vector<Sample>& samples, const std::vector<Sample>& base) {
  std::vector<double> ratios;
  for (std::size_t r = 0; r < samples.size(); ++r)
    ratios.push_back(samples[r].seconds / base[r].seconds);
  return Median(ratios);
}

// Medians of the times, and the medians of the ratios taken round by round. Processor time is
// given against the single-threaded walk's.
void Report(const std::vector<Command>& commands, const std::vector<std::vector<Sample>>& samples,
            std::size_t du_index, std::size_t reference_index) {
  std::printf("  %-22s %10s %8s %8s %8s %8s %8s %8s\n", "command", "median ms", "x du", "x ref",
              "x cli", "x 1 thr", "cpu x 1", "peak MB");
  for (std::size_t c = 0; c < commands.size(); ++c) {
    std::vector<double> times;
    std::vector<double> cpu_ratios;
    long peak = 0;
    bool failed = false;
    for (std::size_t r = 0; r < samples[c].size(); ++r) {
      const Sample& sample = samples[c][r];
      times.push_back(sample.seconds * 1000);
      cpu_ratios.push_back(sample.cpu_seconds / std::max(samples[1][r].cpu_seconds, 1e-6));
      peak = std::max(peak, sample.peak_kb);
      failed = failed || sample.status != 0;
    }
    std::printf("  %-22s %10.1f %8.3f %8.3f %8.3f %8.3f %8.3f %8.1f%s\n", commands[c].label.c_str(),
                Median(times), PairRatio(samples[c], samples[du_index]),
                PairRatio(samples[c], samples[reference_index]), PairRatio(samples[c], samples[0]),
                PairRatio(samples[c], samples[1]), commands[c].own_time ? 0.0 : Median(cpu_ratios),
                static_cast<double>(peak) / 1024.0, failed ? "  (exit status not 0)" : "");
  }
}

// A table of 100,000 rows in the window: ソート in each order, from the click until the list
// has been repainted.
void ShowInWindow(const Options& options) {
  const std::string root = EnsureTree(options.trees, "keys");
  std::vector<std::vector<double>> shown(kSortModeCount);
  std::vector<double> runs;
  const std::string out = TempPath("window-table.txt");
  for (int round = 0; round < options.table_rounds; ++round) {
    RunOnce({"", {options.window, root, "--sort-all"}, {}}, out);
    const std::string text = ReadFile(out);
    if (const std::size_t at = text.find("run_ms="); at != std::string::npos) {
      runs.push_back(std::atof(text.c_str() + at + 7));
    }
    for (int mode = 0; mode < kSortModeCount; ++mode) {
      const std::string label = "sort_show_ms[" + std::to_string(mode) + "]=";
      if (const std::size_t at = text.find(label); at != std::string::npos) {
        shown[mode].push_back(std::atof(text.c_str() + at + label.size()));
      }
    }
  }
  unlink(out.c_str());
  if (runs.empty()) {
    std::printf("window table: no figures from %s\n", options.window.c_str());
    return;
  }
  std::printf("window, 100,000 extensions (%s), medians of %zu runs\n", root.c_str(), runs.size());
  std::printf("  run (scan, sort, show)  %8.1f ms\n", Median(runs));
  for (int mode = 0; mode < kSortModeCount; ++mode) {
    if (shown[mode].empty()) continue;
    const std::string_view name = kSortModes[mode].cli_name;
    std::printf("  sort+show %-12.*s  %8.1f ms\n", static_cast<int>(name.size()), name.data(),
                Median(shown[mode]));
  }
}

}  // namespace
}  // namespace kestrum::bench

int main(int argc, char** argv) {
  using namespace kestrum::bench;
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: kestrum-bench-scan [--trees DIR] [--pairs N] [--million-pairs N] [--cold] "
                 "[--busy]\n"
                 "         [--shapes wide,exts,flat,deep,chain,folders,huge,million,share]\n"
                 "         [--also-threads N,M] [--share MICROSECONDS --slowshare PATH]\n"
                 "         [--cli PATH] [--reference PATH] [--window PATH or \"\"] "
                 "[--table-rounds N]\n");
    return 2;
  }
  if (options.cold && !CanDropCaches()) {
    std::printf("cold: skipped, only root can drop the page cache\n");
    return 0;
  }
  if (options.share_us > 0 && (geteuid() != 0 || options.slowshare.empty())) {
    std::printf("share: skipped, it needs root and --slowshare PATH\n");
    return 0;
  }
  if (options.share_us > 0) {
    std::printf("share: every request waits %d us, nothing cached\n", options.share_us);
  } else {
    std::printf("%s%s\n",
                options.cold ? "cold: sync; echo 3 > /proc/sys/vm/drop_caches before every command"
                             : "warm: the trees stay in the page cache",
                options.busy ? "; one core kept busy by a spinning process" : "");
  }
  const pid_t busy = options.busy ? StartBusyLoop() : 0;
  bool all_equal = true;
  for (const std::string& shape : options.shapes) {
    const std::string tree = EnsureTree(options.trees, shape);
    std::string root = tree;
    if (options.share_us > 0) {
      root = MountShare(options, tree);
      if (root.empty()) {
        std::printf("tree %s: the share could not be mounted\n", shape.c_str());
        all_equal = false;
        continue;
      }
    }
    const bool slow = shape == "million" || shape == "huge" || options.share_us > 0;
    const int pairs = slow ? std::min(options.pairs, options.million_pairs) : options.pairs;
    std::printf("tree %s (%s), %d rounds, load average %s\n", shape.c_str(), root.c_str(), pairs,
                LoadAverage().c_str());
    all_equal = CheckInChild(options, root) && all_equal;

    std::vector<Command> commands = {
        {"kestrum-cli", {options.cli, "--format", "tsv", root}, {}},
        {"kestrum-cli 1 thread", {options.cli, "--format", "tsv", "--threads", "1", root}, {}},
        {"du -sb", {"du", "-sb", root}, {}},
        {"reference walker", {options.reference, root}, {}},
    };
    for (const std::string& count : options.also_threads) {
      commands.push_back({"kestrum-cli " + count + " thr",
                          {options.cli, "--format", "tsv", "--threads", count, root},
                          {}});
    }
    // Cold or on a share, find|awk only repeats du's reads at a multiple of its time.
    if (!options.cold && options.share_us == 0) {
      commands.push_back({"find|awk", {"sh", "-c", kFindAwk, "sh", root}, {}});
    }
    if (!options.window.empty()) {
      commands.push_back({"window run path", {options.window, root}, {}, true});
    }
    const std::size_t du_index = 2;
    RunOnce(commands[du_index], "/dev/null");  // the others were warmed by the check
    std::vector<std::vector<Sample>> samples(commands.size());
    for (int round = 0; round < pairs; ++round) {
      // Take turns, starting from a different command each round, so no one always runs first.
      for (std::size_t k = 0; k < commands.size(); ++k) {
        const std::size_t c = (k + static_cast<std::size_t>(round)) % commands.size();
        if (options.cold) DropCaches();
        samples[c].push_back(Measure(commands[c]));
      }
    }
    Report(commands, samples, du_index, du_index + 1);
    std::printf("  load average after: %s\n", LoadAverage().c_str());
    if (options.share_us > 0) UnmountShare(options, root);
  }
  if (busy > 0) {
    kill(busy, SIGKILL);
    waitpid(busy, nullptr, 0);
  }
  if (!options.window.empty() && options.table_rounds > 0) ShowInWindow(options);
  return all_equal ? 0 : 1;
}
