#pragma once
// kestrum-cli against what a tree holds: one way to run it on a case and one way to judge its
// answer, shared by the hostile tests and the reliability report.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "hostile_tree.h"

namespace kestrum::hostile {

using testing::ChildResult;
using testing::InjectedRun;
using testing::InjectFault;
using testing::JsonNumber;
using testing::RunChild;
using testing::SkipLines;
using testing::StraceWorks;

// kestrum-cli --format json on the case's root, under its open-file limit and without root's
// permission override where the case asks so (exit code 126 when that could not be set up).
ChildResult RunCliOnCase(const std::string& cli, const HostileCase& c,
                         std::chrono::seconds deadline = std::chrono::seconds(120));

// Every way the run disagrees with what is there: the counts, exit code 1 exactly when something
// was skipped, one line per skipped item and their number in the summary. Empty when it agrees.
std::vector<std::string> CliDisagreements(const ChildResult& run, const Expected& expected);

// A fault injected into kestrum-cli's own system calls: an entry vanishes between the listing and
// its stat or open, or the listing of a big directory fails part-way.
struct CliInjection {
  std::string_view name;
  std::string_view syscall;
  std::string_view needle;  // in the traced call to fail
  std::string_view error;
  int later = 0;  // fail the call this many calls after the one found
  // What the run must report; a listing failed part-way adds the names its first read gave.
  Expected expected;
  bool adds_first_read = false;
  std::string_view skipped;  // the path under the root that the one skip line names, "": the root
};
std::span<const CliInjection> CliInjections();

// The tree that every injection runs on, made at `root`.
void BuildInjectionTree(const std::string& root);

// kestrum-cli on `root` under strace, failing the injection's call; empty when strace did not
// fail it. `log` is a scratch file.
std::optional<InjectedRun> RunCliInjected(const std::string& cli, const std::string& root,
                                          const CliInjection& injection, const std::string& log);
// What the injected run must report.
Expected ExpectedOf(const CliInjection& injection, const InjectedRun& run);

}  // namespace kestrum::hostile
