#include "cli_check.h"

#include <unistd.h>

#include <cstdio>

namespace kestrum::hostile {

using testing::ChildOptions;

ChildResult RunCliOnCase(const std::string& cli, const HostileCase& c,
                         std::chrono::seconds deadline) {
  ChildOptions options;
  options.deadline = deadline;
  options.open_file_limit = c.open_file_limit;
  if (c.without_dac_override) {
    options.in_child = [] {
      if (!DropDacOverrideForExec()) ::_exit(126);
    };
  }
  return testing::RunChild({cli, "--format", "json", c.root}, options);
}

std::vector<std::string> CliDisagreements(const ChildResult& run, const Expected& expected) {
  if (!run.survived()) {
    return {run.timed_out ? "hung" : "killed by signal " + std::to_string(run.signal)};
  }
  std::vector<std::string> faults;
  const Expected got{JsonNumber(run.out, "directories").value_or(~0ULL),
                     JsonNumber(run.out, "files").value_or(~0ULL),
                     JsonNumber(run.out, "total_bytes").value_or(~0ULL),
                     JsonNumber(run.out, "skipped").value_or(~0ULL), expected.depth};
  if (got != expected)
    faults.push_back("got " + Describe(got) + ", expected " + Describe(expected));
  const int want_exit = expected.skipped == 0 ? 0 : 1;
  if (run.exit_code != want_exit) {
    faults.push_back("exit code " + std::to_string(run.exit_code) + ": " + run.err);
  }
  const std::size_t lines = SkipLines(run.err).size();
  if (lines != expected.skipped) {
    faults.push_back(std::to_string(lines) + " lines of skipped items: " + run.err);
  }
  if (expected.skipped != 0 &&
      run.err.find("読み取れなかった項目:" + std::to_string(expected.skipped)) ==
          std::string::npos) {
    faults.push_back("the summary does not count the skipped items: " + run.err);
  }
  return faults;
}

// On the tree below: a.txt 1, b.txt 2, d1/e.txt 4 and d2's 3,000 empty files.
std::span<const CliInjection> CliInjections() {
  static const CliInjection kInjections[] = {
      {"file-vanishes-before-stat",
       "newfstatat",
       "\"b.txt\"",
       "ENOENT",
       0,
       {.directories = 3, .files = 3002, .bytes = 5, .skipped = 1, .depth = 2},
       false,
       "b.txt"},
      // d1 is counted before it is opened, as every directory reached is.
      {"directory-vanishes-before-open",
       "openat",
       "\"d1\"",
       "ENOENT",
       0,
       {.directories = 3, .files = 3002, .bytes = 3, .skipped = 1, .depth = 2},
       false,
       "d1"},
      // The root's first read fails: nothing is tallied, the root still counts.
      {"root-listing-fails",
       "getdents64",
       "getdents64(",
       "EIO",
       0,
       {.directories = 1, .files = 0, .bytes = 0, .skipped = 1, .depth = 1},
       false,
       ""},
      // The call after d2's first read fails: its other entries are never read.
      {"listing-fails-part-way",
       "getdents64",
       "file-with-a-rather-long-name",
       "EIO",
       1,
       {.directories = 3, .files = 3, .bytes = 7, .skipped = 1, .depth = 2},
       true,
       "d2"},
  };
  return kInjections;
}

void BuildInjectionTree(const std::string& root) {
  MakeDirectory(root);
  WriteFile(root + "/a.txt", 1);
  WriteFile(root + "/b.txt", 2);
  MakeDirectory(root + "/d1");
  WriteFile(root + "/d1/e.txt", 4);
  MakeDirectory(root + "/d2");
  // Over 64 KiB of entries, so that the listing takes more than one read.
  for (int i = 0; i < 3000; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/d2/file-with-a-rather-long-name-%05d.bin", i);
    WriteFile(root + name, 0);
  }
}

std::optional<InjectedRun> RunCliInjected(const std::string& cli, const std::string& root,
                                          const CliInjection& injection, const std::string& log) {
  // One thread: strace follows the walking thread only, and picks the call by its rank.
  return testing::InjectFault({cli, "--threads", "1", "--format", "json", root},
                              std::string(injection.syscall), std::string(injection.needle),
                              std::string(injection.error), injection.later, log);
}

Expected ExpectedOf(const CliInjection& injection, const InjectedRun& run) {
  Expected expected = injection.expected;
  if (injection.adds_first_read) expected.files += run.visible_names;
  return expected;
}

}  // namespace kestrum::hostile
