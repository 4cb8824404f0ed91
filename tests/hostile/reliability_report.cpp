// kestrum-reliability: builds every hostile case, runs kestrum-cli on it (and the walk itself, in
// a child, for the depth it reached) and prints for each case whether it survived, what was
// tallied and skipped against what is there, the depth, the time and the peak memory.
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_check.h"
#include "hostile_tree.h"
#include "scan/file_system.h"
#include "scan/tally.h"
#include "scan/walk.h"
#include "walk_hosts.h"

namespace kestrum::hostile {
namespace {

// Peak memory allowed for one directory of a million files: the names of one directory are all
// held at once (about 40 bytes each with their index), the rest of the walk is small.
constexpr std::uint64_t kManyFilesBudgetKib = 64 * 1024;
// One deadline bounds every kestrum-cli run and each wait in WalkInChild, where 600 s becomes a
// poll timeout of 600000 ms.
constexpr auto kDeadline = std::chrono::seconds(600);

// Only the deadline is set and every other option keeps its default, for runs that need no lowered
// limit and no dropped override.
testing::ChildOptions DeadlineOnly() {
  testing::ChildOptions options;
  options.deadline = kDeadline;
  return options;
}

// One printed line of the report. A row with built false counts as neither passed nor failed, and
// the string columns start as "-" so a column never filled prints a dash.
struct Row {
  std::string name;
  bool built = true;
  bool survived = false;
  bool passed = false;
  std::string tallied = "-", skipped = "-", expected = "-", depth = "-";
  double seconds = 0;
  std::uint64_t peak_kib = 0;
  std::string why;  // what failed, or why the case was not built
};

// The walk in a child, under the case's limits: a crash or a hang there is reported, not shared.
std::optional<Expected> WalkInChild(const HostileCase& c) {
  // The pipe carries one line of five numbers from the child to the parent; if it or the fork
  // cannot be made, the row reports a crashed or hung walk.
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  // The limits are set only in the child, so the parent keeps its open-file limit and its override
  // for the cases that follow; only the soft limit is lowered and the hard one read back is kept.
  if (pid == 0) {
    ::close(fds[0]);
    if (c.open_file_limit) {
      rlimit limit{};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = *c.open_file_limit;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // Held in an optional so that the override is dropped only when the case asks, and stays
    // dropped until the child exits.
    std::optional<WithoutDacOverride> unprivileged;
    if (c.without_dac_override) unprivileged.emplace();
    Tally tally;
    auto fs = MakePlatformFileSystem();
    testing::RecordingHost host;
    DirectoryWalk walk(tally, *fs, host);
    walk.ListFiles(c.root);
    // Directories, files, bytes, skipped and depth, separated by spaces, in the order the parent
    // reads them back into Expected.
    const std::string line =
        std::to_string(tally.DirCount()) + " " + std::to_string(tally.FileCount()) + " " +
        tally.TotalSize().ToDecimal() + " " + std::to_string(tally.SkipCount()) + " " +
        std::to_string(walk.MaxDepth());
    // _exit leaves without running the destructors and exit handlers of the forked copy; a failed
    // write exits 1, which the parent treats like a crash.
    if (::write(fds[1], line.data(), line.size()) < 0) ::_exit(1);
    ::_exit(0);
  }
  ::close(fds[1]);
  // The write end is closed first, so that if the fork failed both ends are closed, and so that
  // read sees end of file once the child exits.
  if (pid < 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string text;
  char buffer[256];
  pollfd poll_fd{fds[0], POLLIN, 0};
  bool hung = false;
  // Each poll waits up to the deadline again; a read of 0 means the child closed its end, and a
  // poll that times out or fails marks the walk as hung.
  while (true) {
    if (::poll(&poll_fd, 1, static_cast<int>(kDeadline.count() * 1000)) <= 0) {
      hung = true;
      break;
    }
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  // A hung child is killed before waitpid, which would otherwise block on it forever; either way
  // the child is reaped.
  if (hung) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only a child that exited on its own with status 0 has its text parsed.
  if (hung || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  Expected counts;
  std::istringstream fields(text);
  // A field that cannot be read leaves the rest at zero, so short output shows up as a mismatch
  // against the expected counts.
  fields >> counts.directories >> counts.files >> counts.bytes >> counts.skipped >> counts.depth;
  return counts;
}

// Renders the "expected (t+s)" form, for example Plus(3, 1) gives "3+1".
std::string Plus(std::uint64_t tallied, std::uint64_t skipped) {
  return std::to_string(tallied) + "+" + std::to_string(skipped);
}

// Reasons accumulate: failing with "a" and then "b" leaves why as "a; b".
void Fail(Row& row, const std::string& why) {
  row.passed = false;
  if (!row.why.empty()) row.why += "; ";
  row.why += why;
}

// The CLI's answer against what is there.
void CheckCli(Row& row, const ChildResult& run, const Expected& expected) {
  // The row starts as passed and each disagreement found clears it; the tallied and skipped
  // columns are filled only when both numbers appear in the JSON output.
  row.survived = run.survived();
  row.seconds = run.seconds;
  row.peak_kib = run.peak_kib;
  row.passed = true;
  const auto files = JsonNumber(run.out, "files");
  const auto skipped = JsonNumber(run.out, "skipped");
  if (files && skipped) {
    row.tallied = std::to_string(*files);
    row.skipped = std::to_string(*skipped);
  }
  for (const std::string& fault : CliDisagreements(run, expected)) Fail(row, fault);
}

Row RunTreeCase(const CaseBuilder& builder, const Scale& scale, const std::string& parent,
                Workspace& workspace, const std::string& cli) {
  Row row;
  row.name = builder.name;
  HostileCase c;
  try {
    // A builder that throws yields a row that is not built, carrying the exception text.
    c = builder.build(parent, scale);
  } catch (const std::exception& error) {
    row.built = false;
    row.why = error.what();
    return row;
  }
  // Adopted before the not_built check, so that mounts and outside parts of a partly built case
  // are still undone.
  workspace.Adopt(c);
  if (!c.not_built.empty()) {
    row.built = false;
    row.why = c.not_built;
    return row;
  }
  // The CLI runs in a child that must keep the override dropped across exec; without the means to
  // do that the case is not built rather than failed.
  if (c.without_dac_override && !CanDropDacOverrideForExec()) {
    row.built = false;
    row.why = "without CAP_SETPCAP root's override cannot be dropped for kestrum-cli";
    return row;
  }
  row.expected = Plus(c.expected.files, c.expected.skipped);
  const ChildResult run = RunCliOnCase(cli, c, kDeadline);
  CheckCli(row, run, c.expected);
  // Exit code 126 is read as the child failing to set up the case's limits, and fails the row in
  // addition to CheckCli's findings.
  if (run.exit_code == 126)
    Fail(row, "could not drop root's override or lower the open-file limit");
  // The memory budget holds only at full scale, a million files, so neither --quick's 20000 nor a
  // sanitizer scale is judged against 64 MiB.
  if (c.name == "many-files" && scale.many_files == 1000000 && run.peak_kib > kManyFilesBudgetKib) {
    Fail(row,
         "peak memory over the budget of " + std::to_string(kManyFilesBudgetKib / 1024) + " MiB");
  }
  // The walk runs again in a child because the depth column comes from it; the whole Expected,
  // depth included, must match.
  const std::optional<Expected> walked = WalkInChild(c);
  if (!walked) {
    Fail(row, "the walk in a child crashed or hung");
  } else {
    row.depth = std::to_string(walked->depth);
    if (*walked != c.expected) Fail(row, "walk gave " + Describe(*walked));
  }
  return row;
}

Row RunInjection(const CliInjection& injection, const std::string& root, const std::string& log,
                 const std::string& cli) {
  Row row;
  row.name = injection.name;
  // No injected run means strace did not make the named call fail, so the case is reported as not
  // built.
  const std::optional<InjectedRun> injected = RunCliInjected(cli, root, injection, log);
  if (!injected) {
    row.built = false;
    row.why = "strace did not fail the call that names " + std::string(injection.needle);
    return row;
  }
  const Expected expected = ExpectedOf(injection, *injected);
  row.expected = Plus(expected.files, expected.skipped);
  CheckCli(row, injected->run, expected);
  return row;
}

// kestrum-cli, again and again, over a tree that another thread keeps changing: every run ends,
// the part left alone is counted exactly, and only the changing part is ever skipped.
Row RunChangingTree(const std::string& base, const std::string& cli) {
  Row row;
  row.name = "tree-changing-during-walk";
  const std::string root = base + "/changing";
  // 20 stable directories of 50 files each, with 16 churn slots of 20 files.
  ChangingTree tree(root, 20, 50, 16, 20);
  row.passed = true;
  row.survived = true;
  std::uint64_t most_skipped = 0;
  std::uint64_t most_files = 0;
  // Twenty runs; the time and memory columns show the largest of them.
  for (int run_index = 0; run_index < 20; ++run_index) {
    const ChildResult run = RunChild({cli, "--format", "json", root}, DeadlineOnly());
    row.seconds = std::max(row.seconds, run.seconds);
    row.peak_kib = std::max(row.peak_kib, run.peak_kib);
    if (!run.survived()) {
      row.survived = false;
      Fail(row, run.timed_out ? "hung" : "killed by signal " + std::to_string(run.signal));
      break;
    }
    // The stable count is found by matching this JSON text exactly, spacing and category string
    // included; if it is absent the count reads as 0 and the run fails.
    const std::string label = "{\"key\": \"stable\", \"category\": \"その他\", \"count\": ";
    const std::size_t stable_at = run.out.find(label);
    const std::uint64_t stable =
        stable_at == std::string::npos
            ? 0
            : std::strtoull(run.out.c_str() + stable_at + label.size(), nullptr, 10);
    if (stable != tree.stable_files())
      Fail(row, "the unchanged part gave " + std::to_string(stable) + " files");
    // Every skip reported must name a path under the churn directory.
    for (const std::string& line : SkipLines(run.err)) {
      if (line.find(tree.churn_prefix()) == std::string::npos) Fail(row, "skipped " + line);
    }
    const std::uint64_t skipped = JsonNumber(run.out, "skipped").value_or(0);
    // Exit code 0 must come exactly when nothing was skipped: 3 skipped with exit 0 fails, and so
    // does 0 skipped with exit 1.
    if ((skipped == 0) != (run.exit_code == 0))
      Fail(row, "exit code " + std::to_string(run.exit_code));
    most_skipped = std::max(most_skipped, skipped);
    most_files = std::max(most_files, JsonNumber(run.out, "files").value_or(0));
    if (!row.passed) break;  // one failing run says enough
  }
  // The tallied and skipped columns show the most seen over all runs, since the churn part varies
  // from run to run.
  row.tallied = std::to_string(most_files);
  row.skipped = std::to_string(most_skipped);
  row.expected = std::to_string(tree.stable_files()) + "+churn";
  return row;
}

// The column widths match the heading printed by Run, and reasons go on a second line under the
// name column.
void PrintRow(const Row& row) {
  if (!row.built) {
    std::printf("%-32s not built here: %s\n", row.name.c_str(), row.why.c_str());
    return;
  }
  std::printf("%-32s %-8s %10s %8s %16s %8s %9.2fs %9.1f MiB  %s\n", row.name.c_str(),
              row.survived ? "yes" : "NO", row.tallied.c_str(), row.skipped.c_str(),
              row.expected.c_str(), row.depth.c_str(), row.seconds,
              static_cast<double>(row.peak_kib) / 1024.0, row.passed ? "pass" : "FAIL");
  if (!row.why.empty()) std::printf("%-32s   %s\n", "", row.why.c_str());
  // Flushed so that each row appears as soon as its case ends, even when stdout is a pipe and a
  // later case hangs.
  std::fflush(stdout);
}

int Run(int argc, char** argv) {
  std::string cli = KESTRUM_CLI_PATH;
  Scale scale = DefaultScale();
  for (int i = 1; i < argc; ++i) {
    // --cli without a following path falls through to the usage line and exit code 2.
    if (std::strcmp(argv[i], "--cli") == 0 && i + 1 < argc) {
      cli = argv[++i];
    } else if (std::strcmp(argv[i], "--quick") == 0) {
      scale = {.deep_levels = 5000, .many_files = 20000};
    } else {
      std::fprintf(stderr, "usage: kestrum-reliability [--quick] [--cli PATH]\n");
      return 2;
    }
  }
  std::string no_namespace;
  // The namespace is entered before any case is built so that their mounts stay in this process;
  // on failure the reason is printed once and the run goes on.
  if (!EnterPrivateMountNamespace(no_namespace)) {
    std::printf("mount cases cannot be built: %s\n", no_namespace.c_str());
  }
  std::printf("kestrum-cli: %s\ndeep chain %zu levels, many files %zu\n\n", cli.c_str(),
              scale.deep_levels, scale.many_files);
  std::printf("%-32s %-8s %10s %8s %16s %8s %10s %13s  %s\n", "case", "survived", "tallied",
              "skipped", "expected (t+s)", "depth", "time", "peak memory", "result");
  std::vector<Row> rows;
  // The workspace outlives every row and removes all that was built, mounts included, when Run
  // returns.
  Workspace workspace("reliability");
  for (const CaseBuilder& builder : TreeCases()) {
    rows.push_back(RunTreeCase(builder, scale, workspace.path(), workspace, cli));
    PrintRow(rows.back());
  }
  // Without strace a single row that is not built stands in for all the injected faults.
  if (StraceWorks()) {
    const std::string root = workspace.path() + "/injected";
    BuildInjectionTree(root);
    for (const CliInjection& injection : CliInjections()) {
      rows.push_back(RunInjection(injection, root, root + ".log", cli));
      PrintRow(rows.back());
    }
  } else {
    rows.push_back({.name = "injected-faults", .built = false, .why = "strace cannot trace here"});
    PrintRow(rows.back());
  }
  rows.push_back(RunChangingTree(workspace.path(), cli));
  PrintRow(rows.back());

  // Rows that are not built count neither way, so only a failed row makes the exit code 1.
  int passed = 0, failed = 0, not_built = 0;
  for (const Row& row : rows) {
    if (!row.built) {
      ++not_built;
    } else if (row.passed) {
      ++passed;
    } else {
      ++failed;
    }
  }
  std::printf("\n");
  if (not_built != 0) std::printf("%d not built here (see above)\n", not_built);
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kestrum::hostile

int main(int argc, char** argv) { return kestrum::hostile::Run(argc, argv); }
