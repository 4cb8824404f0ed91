#pragma once
// Trees that real folders hold and that break careless walkers, each built with the counts that
// a correct walk must give. Shared by the hostile-tree tests and the reliability report.

#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "file_tree.h"

namespace kestrum::hostile {

using testing::BuildChain;
using testing::MakeDirectory;
using testing::MakeManyFiles;
using testing::RemoveTree;
using testing::WriteFile;

// What a correct walk reports. Everything there is either tallied or skipped.
struct Expected {
  std::uint64_t directories = 0;  // reached, the root included, readable or not
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t skipped = 0;  // could not be read
  std::uint64_t depth = 0;    // directories on the deepest path entered, the root being 1
  friend bool operator==(const Expected&, const Expected&) = default;
};

std::string Describe(const Expected& counts);

struct HostileCase {
  std::string name;
  std::string root;  // the directory to walk
  Expected expected;
  bool without_dac_override = false;      // the modes mean nothing to root's override
  std::optional<rlim_t> open_file_limit;  // walk with at most this many open files
  std::string not_built;                  // why the case, or a part of it, could not be built
  std::vector<std::string> mounts;        // undone before the tree is removed
  std::vector<std::string> outside;       // parts built outside the workspace
};

// The heavy cases shrink under the sanitizers, which cost ten times the time and memory.
struct Scale {
  std::size_t deep_levels = 100000;
  std::size_t many_files = 1000000;
};
Scale DefaultScale();

using BuildFunction = HostileCase (*)(const std::string& parent, const Scale& scale);
struct CaseBuilder {
  std::string_view name;
  BuildFunction build;
  bool heavy = false;
};
// Every tree case; the faults injected into a walk are not trees and live with their tests.
std::span<const CaseBuilder> TreeCases();

// A fresh directory that is removed, mounts and modes included, when it goes.
class Workspace {
 public:
  explicit Workspace(std::string_view label);
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  const std::string& path() const { return path_; }
  // Undoes the case's mounts and removes what it built outside the workspace.
  void Adopt(const HostileCase& built);

 private:
  std::string path_;
  std::vector<std::string> mounts_;
  std::vector<std::string> outside_;
};

// Mounts made after this stay inside the process (and its children). False, with the reason,
// where the machine does not allow it.
bool EnterPrivateMountNamespace(std::string& why_not);

// Drops root's permission override from the effective set of this process while it lives.
class WithoutDacOverride {
 public:
  WithoutDacOverride();
  ~WithoutDacOverride();
  WithoutDacOverride(const WithoutDacOverride&) = delete;
  WithoutDacOverride& operator=(const WithoutDacOverride&) = delete;
  // False, with the reason, when a directory of mode 000 can still be read.
  bool Effective(std::string& why_not) const;

 private:
  bool changed_ = false;
  std::uint32_t saved_effective_[2] = {0, 0};
};

// For a child about to exec: drops the override from the bounding set, so that it stays gone.
bool DropDacOverrideForExec();
bool CanDropDacOverrideForExec();

// A tree under `root` whose directories s0, s1, ... hold `files_per_dir` one-byte files with the
// key "stable" each, while a thread keeps making, renaming and removing directories of "churn"
// files under `root`/churn, until the object is destroyed.
class ChangingTree {
 public:
  ChangingTree(const std::string& root, int stable_dirs, int files_per_dir, int churn_slots,
               int churn_files);
  ~ChangingTree();
  ChangingTree(const ChangingTree&) = delete;
  ChangingTree& operator=(const ChangingTree&) = delete;

  std::uint64_t stable_files() const { return stable_files_; }
  std::string churn_prefix() const { return root_ + "/churn/"; }

 private:
  void Churn();

  std::string root_;
  std::uint64_t stable_files_;
  int churn_slots_;
  int churn_files_;
  std::atomic<bool> done_ = false;
  std::thread writer_;
};

}  // namespace kestrum::hostile
