// Hostile trees and faults: every walk ends, and what it tallies plus what it skips is exactly
// what is there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli_check.h"
#include "hostile_tree.h"
#include "results/result_order.h"
#include "results/result_table.h"
#include "scan/file_system.h"
#include "scan/tally.h"
#include "scan/walk.h"
#include "walk_hosts.h"

namespace kestrum::hostile {

void PrintTo(const CaseBuilder& builder, std::ostream* out) { *out << builder.name; }

namespace {

using testing::RecordingHost;
using testing::SkippedItem;

struct Outcome {
  Tally tally;
  Expected counts;
  std::vector<SkippedItem> skipped;
};

Outcome Walk(const std::string& root, FileSystem& fs, RecordingHost& host) {
  Outcome outcome;
  DirectoryWalk walk(outcome.tally, fs, host);
  walk.ListFiles(root);
  const Tally& t = outcome.tally;
  EXPECT_EQ(t.TotalSize().high(), 0u);
  outcome.counts = {t.DirCount(), t.FileCount(), t.TotalSize().low(), t.SkipCount(),
                    walk.MaxDepth()};
  outcome.skipped = host.skipped;
  return outcome;
}

Outcome Walk(const std::string& root) {
  auto fs = MakePlatformFileSystem();
  RecordingHost host;
  host.keep_progress_texts = false;
  return Walk(root, *fs, host);
}

std::string ErrorsOf(const std::vector<SkippedItem>& items) {
  std::string text;
  for (const SkippedItem& item : items) text += item.path + ": " + std::strerror(item.error) + "\n";
  return text;
}

// The open-file limit lowered for the life of the object.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(std::optional<rlim_t> limit) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    if (!limit) return;
    rlimit lowered = saved_;
    lowered.rlim_cur = *limit;
    applied_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~OpenFileLimit() {
    if (applied_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;

 private:
  rlimit saved_{};
  bool applied_ = false;
};

// kestrum-cli on the same tree agrees with what is there.
void ExpectCliAgrees(const HostileCase& c) {
  const ChildResult run = RunCliOnCase(KESTRUM_CLI_PATH, c);
  for (const std::string& fault : CliDisagreements(run, c.expected)) ADD_FAILURE() << fault;
}

// Everything a walk shows, folded into one number as it happens: the same walk at every thread
// count folds to the same number (a million-file trace is not worth keeping as text).
class FoldingHost final : public WalkHost {
 public:
  explicit FoldingHost(const Tally& tally) : tally_(tally) {}
  bool StopRequested() override { return false; }
  int SubdirsWanted() override { return 1; }
  void DirectoryEntered(const WalkProgress& progress) override {
    Fold("enter");
    Fold(progress.working_path);
    Fold(progress.counts.files);
  }
  void PumpEvents() override {
    Fold(tally_.FileCount());
    Fold(tally_.TotalSize().low());
    Fold(tally_.rows().size());
  }
  void ItemSkipped(std::string_view path, int error) override {
    Fold(path);
    Fold(static_cast<std::uint64_t>(error));
  }
  std::uint64_t folded = 14695981039346656037ULL;
  std::uint64_t events = 0;

 private:
  void Fold(std::string_view text) {
    for (const char c : text) folded = (folded ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    ++events;
  }
  void Fold(std::uint64_t value) {
    folded = (folded ^ value) * 1099511628211ULL;
    ++events;
  }
  const Tally& tally_;
};

std::pair<std::uint64_t, std::uint64_t> FoldedWalk(const std::string& root, unsigned threads) {
  Tally tally;
  FoldingHost host(tally);
  auto fs = MakePlatformFileSystem(threads);
  DirectoryWalk(tally, *fs, host).ListFiles(root);
  return {host.folded, host.events};
}

const CaseBuilder& FindCase(std::string_view name) {
  for (const CaseBuilder& builder : TreeCases()) {
    if (builder.name == name) return builder;
  }
  throw std::invalid_argument(std::string(name));
}

class TreeCaseTest : public ::testing::TestWithParam<CaseBuilder> {};

TEST_P(TreeCaseTest, WalkAndCliCountWhatIsThere) {
  std::string no_namespace;
  const bool private_mounts = EnterPrivateMountNamespace(no_namespace);
  Workspace workspace("hostile");
  HostileCase c;
  try {
    c = GetParam().build(workspace.path(), DefaultScale());
  } catch (const std::system_error& error) {
    // A disk without room for a million inodes cannot hold the case; anything else is a fault.
    if (error.code().value() != ENOSPC && error.code().value() != EDQUOT) throw;
    GTEST_SKIP() << "not built here: " << error.what();
  }
  workspace.Adopt(c);
  if (!c.not_built.empty()) {
    GTEST_SKIP() << "not built here: " << c.not_built
                 << (private_mounts ? "" : " [" + no_namespace + "]");
  }

  std::optional<WithoutDacOverride> unprivileged;
  if (c.without_dac_override) {
    unprivileged.emplace();
    std::string why_not;
    if (!unprivileged->Effective(why_not)) GTEST_SKIP() << why_not;
  }
  {
    const OpenFileLimit limit(c.open_file_limit);
    const Outcome outcome = Walk(c.root);
    EXPECT_EQ(outcome.counts, c.expected)
        << Describe(outcome.counts) << "\nexpected " << Describe(c.expected) << "\n"
        << ErrorsOf(outcome.skipped);
    EXPECT_EQ(outcome.skipped.size(), c.expected.skipped);
    // The single-threaded walk is the reference for every other thread count.
    const auto reference = FoldedWalk(c.root, 1);
    for (const unsigned threads : {2u, 16u}) {
      EXPECT_EQ(FoldedWalk(c.root, threads), reference) << threads << " threads";
    }
  }
  unprivileged.reset();
  if (c.without_dac_override && !CanDropDacOverrideForExec()) {
    GTEST_SKIP() << "the walk agreed; kestrum-cli not run: without CAP_SETPCAP root's override "
                    "cannot be dropped for a child";
  }
  ExpectCliAgrees(c);
}

INSTANTIATE_TEST_SUITE_P(Tree, TreeCaseTest, ::testing::ValuesIn(TreeCases()),
                         [](const ::testing::TestParamInfo<CaseBuilder>& info) {
                           std::string name(info.param.name);
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

// The names that break lines and cells elsewhere keep every text in shape.
TEST(OddNamesTest, TextsKeepOneLinePerRowAndNoFormula) {
  Workspace workspace("odd");
  const HostileCase c = FindCase("odd-names").build(workspace.path(), DefaultScale());
  Outcome outcome = Walk(c.root);
  SortResult(outcome.tally, SortMode::kNameAscending);
  const std::string tsv = TsvText(outcome.tally, "\n");
  std::size_t lines = 0;
  std::istringstream stream(tsv);
  for (std::string line; std::getline(stream, line); ++lines) {
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
    EXPECT_EQ(line.find_first_of("\r\x1b"), std::string::npos) << line;
    EXPECT_EQ(std::string_view("=+-@").find(line.front()), std::string_view::npos) << line;
  }
  EXPECT_EQ(lines, outcome.tally.rows().size() + 1);
  EXPECT_NE(tsv.find("'=sum(a1)\t1\t"), std::string::npos) << tsv;
  const std::vector<std::string> table = ResultLines(outcome.tally);
  EXPECT_EQ(table.size(), outcome.tally.rows().size() + 4);
  for (const std::string& line : table) {
    EXPECT_EQ(line.find_first_of("\t\n\r\x1b"), std::string::npos) << line;
  }
}

// The real listing, with faults made real at the chosen moment: entries removed between the
// listing and their stat or open, and listings that fail part-way.
class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(std::string root)
      : root_(std::move(root)), real_(MakePlatformFileSystem()) {}

  std::set<std::string> vanish_before_stat;   // names, removed just before they are statted
  std::set<std::string> vanish_before_open;   // directory names, removed just before opened
  std::size_t fail_listing_after = SIZE_MAX;  // entries a listing gives before it fails
  std::size_t listings = 0;

  // Its bookkeeping is this thread's alone.
  unsigned Threads() const override { return 1; }

  int OpenRoot(std::string_view path, DirHandle& out) override {
    return real_->OpenRoot(path, out);
  }
  int OpenChild(DirHandle parent, std::string_view name, DirHandle& out) override {
    if (vanish_before_open.contains(std::string(name))) RemoveTree(root_ + "/" + std::string(name));
    return real_->OpenChild(parent, name, out);
  }
  int OpenAncestor(DirHandle dir, std::size_t levels, DirHandle& out) override {
    return real_->OpenAncestor(dir, levels, out);
  }
  void Close(DirHandle dir) override { real_->Close(dir); }
  int Identify(DirHandle dir, DirIdentity& out) override { return real_->Identify(dir, out); }
  bool IsSystemFileSystem(DirHandle dir) override { return real_->IsSystemFileSystem(dir); }
  int ReadEntries(DirHandle dir, NameList& out,
                  const std::function<bool()>& between_reads) override {
    ++listings;
    NameList all;
    const int error = real_->ReadEntries(dir, all, between_reads);
    if (error != 0 || all.size() <= fail_listing_after) {
      for (std::size_t i = 0; i < all.size(); ++i) out.Add(all.name(i), all.kind(i));
      return error;
    }
    for (std::size_t i = 0; i < fail_listing_after; ++i) out.Add(all.name(i), all.kind(i));
    return EIO;
  }
  void StatEntries(DirHandle dir, const NameList& list, std::span<const std::uint32_t> indexes,
                   std::span<FileStat> out) override {
    for (std::uint32_t index : indexes) {
      const std::string name(list.name(index));
      if (vanish_before_stat.contains(name)) ::unlink((root_ + "/" + name).c_str());
    }
    real_->StatEntries(dir, list, indexes, out);
  }

 private:
  std::string root_;
  std::unique_ptr<FileSystem> real_;
};

struct FaultCase {
  const char* name;
  std::function<void(FaultyFileSystem&)> arm;
  Expected expected;
  std::vector<std::string> skipped_names;
};

// Root: a.txt b.txt c.txt (1, 2, 4 bytes), d1/ and d2/ each with one 8-byte file.
TEST(FaultTest, VanishedEntriesAndFailedListingsAreCountedOnce) {
  const FaultCase cases[] = {
      {"file vanishes before its stat",
       [](FaultyFileSystem& fs) { fs.vanish_before_stat = {"b.txt"}; },
       {.directories = 3, .files = 4, .bytes = 21, .skipped = 1, .depth = 2},
       {"b.txt"}},
      {"directory vanishes before it is opened",
       [](FaultyFileSystem& fs) { fs.vanish_before_open = {"d1"}; },
       {.directories = 3, .files = 4, .bytes = 15, .skipped = 1, .depth = 2},
       {"d1"}},
      {"listings fail after two entries",
       [](FaultyFileSystem& fs) { fs.fail_listing_after = 2; },
       // The root gives two of its five entries (which two is the file system's order); each
       // subdirectory gives its only entry.
       {},
       {}},
  };
  for (const FaultCase& fault : cases) {
    SCOPED_TRACE(fault.name);
    Workspace workspace("fault");
    const std::string root = workspace.path() + "/tree";
    MakeDirectory(root);
    WriteFile(root + "/a.txt", 1);
    WriteFile(root + "/b.txt", 2);
    WriteFile(root + "/c.txt", 4);
    MakeDirectory(root + "/d1");
    WriteFile(root + "/d1/e.txt", 8);
    MakeDirectory(root + "/d2");
    WriteFile(root + "/d2/f.txt", 8);
    FaultyFileSystem fs(root);
    fault.arm(fs);
    RecordingHost host;
    const Outcome outcome = Walk(root, fs, host);
    if (fault.skipped_names.empty()) {
      // Read no further and never again: one listing per directory entered.
      EXPECT_EQ(outcome.counts.skipped, 1u);
      EXPECT_EQ(fs.listings, outcome.counts.directories);
      ASSERT_EQ(outcome.skipped.size(), 1u);
      EXPECT_EQ(outcome.skipped[0].path, root);
      EXPECT_EQ(outcome.skipped[0].error, EIO);
      // Whichever two entries came first, each is a file or a directory holding one file.
      EXPECT_EQ(outcome.counts.files, 2u);
      continue;
    }
    EXPECT_EQ(outcome.counts, fault.expected)
        << Describe(outcome.counts) << ErrorsOf(outcome.skipped);
    ASSERT_EQ(outcome.skipped.size(), fault.skipped_names.size());
    EXPECT_EQ(outcome.skipped[0].path, root + "/" + fault.skipped_names[0]);
    EXPECT_EQ(outcome.skipped[0].error, ENOENT);
  }
}

// A listing that fails part-way through a big directory keeps what it gave, once.
TEST(FaultTest, ListingFailingPartWayKeepsItsFirstEntries) {
  Workspace workspace("partway");
  const std::string root = workspace.path() + "/tree";
  MakeDirectory(root);
  for (int i = 0; i < 500; ++i) WriteFile(root + "/f" + std::to_string(i) + ".dat", 3);
  FaultyFileSystem fs(root);
  fs.fail_listing_after = 123;
  RecordingHost host;
  const Outcome outcome = Walk(root, fs, host);
  EXPECT_EQ(outcome.counts,
            (Expected{.directories = 1, .files = 123, .bytes = 369, .skipped = 1, .depth = 1}));
  EXPECT_EQ(fs.listings, 1u);
}

// The same faults injected into the system calls of kestrum-cli itself.
TEST(FaultTest, CliUnderInjectedFaultsReportsEachSkip) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace a child here";
  Workspace workspace("strace");
  const std::string root = workspace.path() + "/tree";
  BuildInjectionTree(root);
  for (const CliInjection& injection : CliInjections()) {
    SCOPED_TRACE(injection.name);
    const std::optional<InjectedRun> injected =
        RunCliInjected(KESTRUM_CLI_PATH, root, injection, workspace.path() + "/strace.log");
    ASSERT_TRUE(injected) << "strace did not fail the call that names " << injection.needle;
    for (const std::string& fault :
         CliDisagreements(injected->run, ExpectedOf(injection, *injected))) {
      ADD_FAILURE() << fault;
    }
    const std::vector<std::string> lines = SkipLines(injected->run.err);
    ASSERT_EQ(lines.size(), 1u) << injected->run.err;
    const std::string path =
        injection.skipped.empty() ? root : root + "/" + std::string(injection.skipped);
    EXPECT_EQ(lines[0].rfind("kestrum-cli: cannot read " + path + ": ", 0), 0u) << lines[0];
  }
}

// A signal cuts a call short (EINTR) where a file system lets it: the call is made again, so
// nothing is skipped or lost, whatever the call.
TEST(FaultTest, CliInterruptedCallsLoseNothing) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace a child here";
  Workspace workspace("eintr");
  const std::string root = workspace.path() + "/tree";
  MakeDirectory(root);
  WriteFile(root + "/a.txt", 1);
  WriteFile(root + "/b.txt", 2);
  MakeDirectory(root + "/d1");
  WriteFile(root + "/d1/e.txt", 8);
  const struct {
    const char* syscall;
    std::string needle;
  } interruptions[] = {
      {"openat", "\"d1\""},
      {"newfstatat", "\"b.txt\""},
      {"getdents64", "getdents64("},
      {"write", "write(1,"},
  };
  const std::string log = workspace.path() + "/strace.log";
  for (const auto& interruption : interruptions) {
    SCOPED_TRACE(interruption.syscall);
    // One thread: strace follows the walking thread only, and picks the call by its rank.
    const std::optional<InjectedRun> injected =
        InjectFault({KESTRUM_CLI_PATH, "--threads", "1", "--format", "json", root},
                    interruption.syscall, interruption.needle, "EINTR", 0, log);
    ASSERT_TRUE(injected) << "strace did not interrupt the call that names " << interruption.needle;
    const ChildResult& run = injected->run;
    ASSERT_TRUE(run.survived());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(JsonNumber(run.out, "directories"), 2u);
    EXPECT_EQ(JsonNumber(run.out, "files"), 3u);
    EXPECT_EQ(JsonNumber(run.out, "total_bytes"), 11u);
    EXPECT_EQ(JsonNumber(run.out, "skipped"), 0u);
    EXPECT_TRUE(SkipLines(run.err).empty()) << run.err;
  }
}

// A tree changed under the walk at chosen moments: entries not yet reached are removed,
// renamed or added, and a directory deep below is moved away while it is walked.
TEST(ChangingTreeTest, ChangesAtChosenMomentsAreTalliedOrSkipped) {
  Workspace workspace("changing");
  const std::string root = workspace.path() + "/tree";
  MakeDirectory(root);
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    MakeDirectory(root + "/" + name);
    for (int i = 0; i < 3; ++i) WriteFile(root + "/" + name + "/f" + std::to_string(i) + ".txt", 1);
  }
  WriteFile(root + "/top.txt", 1);
  RecordingHost host;
  // Right after the root's listing: c goes, d is renamed, a new directory and file appear.
  host.on_pump = [&](std::uint64_t pump) {
    if (pump != 1) return;
    RemoveTree(root + "/c");
    ::rename((root + "/d").c_str(), (root + "/dd").c_str());
    MakeDirectory(root + "/new");
    WriteFile(root + "/new/n.txt", 1);
  };
  // Read ahead, the directories could be read before the change: the reference walk reads each
  // one when it reaches it.
  auto fs = MakePlatformFileSystem(1);
  const Outcome outcome = Walk(root, *fs, host);
  // top.txt, a, b, e entered; c and d counted but skipped as gone; nothing of "new" or "dd" was
  // listed.
  EXPECT_EQ(outcome.counts,
            (Expected{.directories = 6, .files = 10, .bytes = 10, .skipped = 2, .depth = 2}))
      << Describe(outcome.counts) << ErrorsOf(outcome.skipped);
}

// Deep below the open-directory budget, a directory on the way back up is moved elsewhere: the
// way up through ".." no longer leads to the parent the walk knows.
TEST(ChangingTreeTest, AncestorMovedAwayDuringADeepWalk) {
  Workspace workspace("moved");
  const std::string root = workspace.path() + "/tree";
  MakeDirectory(root);
  MakeDirectory(workspace.path() + "/elsewhere");
  MakeDirectory(root + "/chain");
  std::string level = root + "/chain";
  std::vector<std::string> levels;
  for (int i = 0; i < 150; ++i) {
    level += "/d";
    MakeDirectory(level);
    levels.push_back(level);
  }
  WriteFile(level + "/bottom.txt", 1);
  MakeDirectory(root + "/zz");
  WriteFile(root + "/zz/after.txt", 1);
  RecordingHost host;
  bool moved = false;
  // Root, chain and 150 levels: when the deepest is entered, level 20 moves elsewhere.
  host.on_enter = [&](std::uint64_t entered) {
    if (entered != 152) return;
    moved = ::rename(levels[19].c_str(), (workspace.path() + "/elsewhere/d").c_str()) == 0;
  };
  auto fs = MakePlatformFileSystem();
  const Outcome outcome = Walk(root, *fs, host);
  EXPECT_TRUE(moved);
  // The way up from level 20 no longer passes level 19: the walk finds it again by name from
  // the root, so that zz, untouched, is still walked.
  EXPECT_EQ(outcome.counts,
            (Expected{.directories = 153, .files = 2, .bytes = 2, .skipped = 0, .depth = 152}))
      << Describe(outcome.counts) << ErrorsOf(outcome.skipped);
}

// Many walks while another thread keeps adding, removing and renaming in part of the tree: each
// walk ends, the part left alone is counted exactly, and only the churned part is ever skipped.
TEST(ChangingTreeTest, WalksRacingAWriterEndAndCountTheStablePart) {
  Workspace workspace("churn");
  const std::string root = workspace.path() + "/tree";
  ChangingTree tree(root, 20, 10, 8, 5);
  auto fs = MakePlatformFileSystem();
  for (int walk = 0; walk < 30; ++walk) {
    RecordingHost host;
    const Outcome outcome = Walk(root, *fs, host);
    std::uint64_t stable = 0;
    for (const TallyRow& row : outcome.tally.rows()) {
      if (row.key == "stable") stable = row.count;
    }
    EXPECT_EQ(stable, tree.stable_files());
    for (const SkippedItem& item : outcome.skipped) {
      EXPECT_EQ(item.path.rfind(tree.churn_prefix(), 0), 0u) << item.path;
    }
  }
}

// A directory of tens of thousands of files takes many reads and a long ordering before its first
// entry is handled: the host gets its chance to respond throughout.
TEST(HugeDirectoryTest, HostCanRespondWhileTheListingIsReadAndOrdered) {
  Workspace workspace("huge");
  const std::string root = workspace.path() + "/tree";
  MakeDirectory(root);
  constexpr std::uint64_t kFiles = 40000;
  testing::MakeManyFiles(root, kFiles, 0);

  Tally tally;
  RecordingHost host;
  std::uint64_t before_first_file = 0;
  host.on_pump = [&](std::uint64_t) { before_first_file += tally.FileCount() == 0 ? 1 : 0; };
  auto fs = MakePlatformFileSystem();
  DirectoryWalk(tally, *fs, host).ListFiles(root);
  EXPECT_EQ(tally.FileCount(), kFiles);
  // One pump after every entry, and the pauses of the reading and ordering before them.
  EXPECT_EQ(host.pumps, kFiles + before_first_file);
  // About 2,000 names a read, 16,384 a slice of the ordering: dozens of chances, not one.
  EXPECT_GE(before_first_file, 10u);
}

// Ordered a slice at a time, a huge list comes out exactly as ordered at once.
TEST(HugeDirectoryTest, SlicedOrderingEqualsTheWholeOrdering) {
  NameList whole;
  NameList sliced;
  std::uint64_t state = 88172645463325252ULL;
  for (int i = 0; i < 70000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const std::string name = std::to_string(state % 1000003) + "\xE3\x81\x82" + std::to_string(i);
    whole.Add(name, EntryKind::kFile);
    sliced.Add(name, EntryKind::kFile);
  }
  int betweens = 0;
  whole.SortByName();
  sliced.SortByName([&] { ++betweens; });
  ASSERT_EQ(sliced.size(), whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(sliced.name(i), whole.name(i)) << i;
  EXPECT_GT(betweens, 4);
}

}  // namespace
}  // namespace kestrum::hostile
