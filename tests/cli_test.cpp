/*
 * Runs the built command-line tool as a child process against temporary trees and checks its
 * standard output, standard error and exit code. The cases cover table, TSV and JSON output, sort
 * and grouping options, how the root is shown from different working directories (one deeper than
 * PATH_MAX), bad arguments (exit 2), unreadable items (exit 1), unwritable output (exit 3) and
 * Ctrl-C (exit 130), as well as encodings, localized error reasons and the progress line on a
 * terminal. Setup in the child goes through InChild or WhileRunning; tests that need permission
 * bits to bind run root under setpriv.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "results/result_order.h"
#include "temp_tree.h"

namespace kestrum {
namespace {

using testing::ChildResult;
using testing::InChild;
using testing::RunChild;
using testing::SkipLines;
using testing::TempTree;
using testing::WhileRunning;

// The build passes the tool's path as a string macro.
const std::string kCli = KESTRUM_CLI_PATH;

ChildResult Cli(std::vector<std::string> args) {
  // The path becomes argv[0] for the child.
  args.insert(args.begin(), kCli);
  return RunChild(args);
}

// Root reads everything: its capabilities are dropped so that a mode takes effect.
std::optional<std::vector<std::string>> WithoutRootOverride(std::vector<std::string> args) {
  if (geteuid() != 0) return args;
  // Without setpriv root cannot be made to obey permissions, so the caller skips.
  if (std::system("setpriv --help >/dev/null 2>&1") != 0) return std::nullopt;
  // Dropping inherited capabilities and the bounding set keeps root from bypassing permission
  // bits.
  args.insert(args.begin(), {"/usr/bin/setpriv", "--inh-caps=-all", "--bounding-set=-all", "--"});
  return args;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected totals leave .hidden.txt out, and Report.TXT counts as txt beside notes.txt and
    // deep.txt: 3 files, 1234 + 0 + 4 = 1238 bytes.
    tree_.File("r/Report.TXT", 1234);
    tree_.File("r/notes.txt", 0);
    tree_.File("r/photo.jpeg", 1048576);
    tree_.File("r/README", 10);
    tree_.File("r/sub/deep.txt", 4);
    tree_.File("r/sub/big.iso", 5'000'000'000ULL);
    tree_.File("r/.hidden.txt", 99);
  }
  std::string Root() const { return tree_.path("r"); }
  TempTree tree_;
};

TEST_F(CliTest, TableTsvAndJsonOutputs) {
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{},
       "拡張子,ファイル数,ファイルサイズ\n"
       "---------------------------------\n"
       "iso    --     1 --  5,000,000,000\n"
       "jpeg   --     1 --      1,048,576\n"
       "txt    --     3 --          1,238\n"
       "なし   --     1 --             10\n"
       "---------------------------------\n"
       "合計   --     6 --  5,001,049,824\n"},
      {{"--format", "tsv", "--sort", "size-desc"},
       "拡張子\tファイル数\tファイルサイズ\niso\t1\t5000000000\njpeg\t1\t1048576\ntxt\t3\t1238\nな"
       "し\t1\t10\n"},
      {{"--format=tsv", "--sort=count-desc", "--no-subdirs", "--crlf"},
       "拡張子\tファイル数\tファイルサイズ\r\ntxt\t2\t1234\r\nなし\t1\t10\r\njpeg\t1\t1048576\r\n"},
      {{"--format", "tsv", "--sort", "name-desc"},
       "拡張子\tファイル数\tファイルサイズ\nなし\t1\t10\ntxt\t3\t1238\njpeg\t1\t1048576\niso\t1\t50"
       "00000000\n"},
      {{"--format", "json", "--sort", "count"},
       "{\n  \"root\": \"ROOT/\",\n  \"stopped\": false,\n  \"directories\": 2,\n  \"files\": 6,\n"
       "  \"skipped\": 0,\n  \"total_bytes\": 5001049824,\n  \"rows\": [\n"
       "    {\"key\": \"なし\", \"category\": \"その他\", \"count\": 1, \"bytes\": 10},\n"
       "    {\"key\": \"jpeg\", \"category\": \"画像\", \"count\": 1, \"bytes\": 1048576},\n"
       "    {\"key\": \"iso\", \"category\": \"ディスクイメージ\", \"count\": 1, "
       "\"bytes\": 5000000000},\n"
       "    {\"key\": \"txt\", \"category\": \"文書\", \"count\": 3, \"bytes\": 1238}\n  ]\n}\n"},
      {{"--by", "category", "--sort", "size-desc"},
       "拡張子,ファイル数,ファイルサイズ\n"
       "---------------------------------\n"
       // The name column as the designed table makes it: UTF-16 units, not display columns.
       "ディスクイメージ --     1 --  5,000,000,000\n"
       "画像       --     1 --      1,048,576\n"
       "文書       --     3 --          1,238\n"
       "その他     --     1 --             10\n"
       "---------------------------------\n"
       "合計       --     6 --  5,001,049,824\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(Root());
    const ChildResult result = Cli(args);
    std::string expected = c.out;
    if (const auto at = expected.find("ROOT"); at != std::string::npos)
      expected.replace(at, 4, Root());
    EXPECT_EQ(result.out, expected) << args[0];
    EXPECT_EQ(result.exit_code, 0);
  }
}

TEST_F(CliTest, SummaryGoesToStandardError) {
  const ChildResult result = Cli({"--no-subdirs", Root()});
  // Top level only: 1 directory, 4 files, 1234 + 0 + 1,048,576 + 10 = 1,049,820 bytes.
  EXPECT_EQ(result.err, "探索終了\nディレクトリ数:1 ファイル数:4 ファイルサイズ:1,049,820\n");
}

TEST_F(CliTest, CrlfTableIsTheClipboardText) {
  const ChildResult result = Cli({"--crlf", "--no-subdirs", Root()});
  EXPECT_EQ(result.out,
            "拡張子,ファイル数,ファイルサイズ\r\n---------------------------------\r\n"
            "jpeg   --     1 --      1,048,576\r\ntxt    --     2 --          1,234\r\n"
            "なし   --     1 --             10\r\n---------------------------------\r\n"
            "合計   --     4 --      1,049,820\r\n");
}

TEST_F(CliTest, DefaultDirectoryIsTheCurrentOne) {
  // The child inherits this process's working directory, so it is changed around the run and
  // restored afterwards.
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(Root());
  const ChildResult result = Cli({"--format", "json"});
  std::filesystem::current_path(cwd);
  EXPECT_NE(result.out.find("\"root\": \"" + Root() + "/\""), std::string::npos) << result.out;
  EXPECT_EQ(result.exit_code, 0);
}

std::string JsonRoot(const std::string& json) {
  const std::string label = "\"root\": \"";
  const auto start = json.find(label);
  // A marker that never equals a real root, so the comparison fails readably.
  if (start == std::string::npos) return "(no root)";
  const auto end = json.find('"', start + label.size());
  return json.substr(start + label.size(), end - start - label.size());
}

TEST_F(CliTest, RootIsShownInWorkingFormFromAnyWorkingDirectory) {
  const struct {
    std::string cwd;  // relative to the tree, empty: the test's own
    std::string dir;  // empty: none given
    std::string root;
  } cases[] = {
      {"", "ROOT//", "ROOT/"},
      {"", "ROOT/.//sub//", "ROOT/sub/"},
      {"", "//", "/"},
      {"r", "", "ROOT/"},
      {"r", ".", "ROOT/"},
      {"r", "./", "ROOT/"},
      {"r", "sub", "ROOT/sub/"},
      {"r", "./sub//", "ROOT/sub/"},
      {"r/sub", "..", "ROOT/sub/../"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {kCli, "--format", "json", "--no-subdirs"};
    std::string dir = c.dir;
    if (dir.starts_with("ROOT")) dir.replace(0, 4, Root());
    if (!dir.empty()) args.push_back(dir);
    const std::string cwd = c.cwd.empty() ? "" : tree_.path(c.cwd);
    const ChildResult result = RunChild(args, InChild([cwd] {
                                          // The chdir runs only in the child; exit code 127 marks
                                          // a setup failure as opposed to the tool's own codes.
                                          if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
                                        }));
    std::string root = c.root;
    if (root.starts_with("ROOT")) root.replace(0, 4, Root());
    EXPECT_EQ(JsonRoot(result.out), root) << c.cwd << " " << c.dir;
    EXPECT_EQ(result.exit_code, 0) << c.cwd << " " << c.dir << result.err;
  }
}

TEST_F(CliTest, SkipLinesShowTheRootInWorkingForm) {
  tree_.File("r/locked/secret.txt", 1);
  std::filesystem::permissions(tree_.path("r/locked"), std::filesystem::perms::none);
  // The root is given with a trailing "//", yet the skip line shows one slash before "locked".
  const auto args = WithoutRootOverride({kCli, "--format", "tsv", Root() + "//"});
  if (!args) GTEST_SKIP() << "root without setpriv";
  const ChildResult result = RunChild(*args);
  // Permissions are restored so the temporary tree can be deleted.
  std::filesystem::permissions(tree_.path("r/locked"), std::filesystem::perms::owner_all);
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
            "kestrum-cli: cannot read " + Root() + "/locked: Permission denied\n");
}

// The working directory's parent is closed to the user: "." still opens, and the shown root is
// still absolute, since the system names the working directory without searching its parents.
TEST_F(CliTest, WorkingDirectoryUnderAnUnsearchableParent) {
  const std::string parent = tree_.path("r/sub");
  tree_.File("r/sub/inner/a.txt", 5);
  // No argument, ".", "./" and the absolute path must all show the same absolute root.
  for (const std::string& dir :
       {std::string(), std::string("."), std::string("./"), parent + "/inner"}) {
    std::vector<std::string> cli = {kCli, "--format", "json"};
    if (!dir.empty()) cli.push_back(dir);
    const auto args = WithoutRootOverride(cli);
    if (!args) GTEST_SKIP() << "root without setpriv";
    const ChildResult result = RunChild(*args, InChild([parent] {
      // The parent is closed only after the child is inside it, so only relative access reaches
      // the directory.
      if (chdir((parent + "/inner").c_str()) != 0 || chmod(parent.c_str(), 0) != 0) _exit(127);
    }));
    std::filesystem::permissions(parent, std::filesystem::perms::owner_all);
    EXPECT_EQ(result.exit_code, 0) << dir << ": " << result.err;
    EXPECT_EQ(JsonRoot(result.out), parent + "/inner/") << dir;
    EXPECT_NE(
        result.out.find("{\"key\": \"txt\", \"category\": \"文書\", \"count\": 1, \"bytes\": 5}"),
        std::string::npos)
        << result.out;
  }
}

// 25 levels of 200-character names: deeper than PATH_MAX, so only relative opens reach it.
class DeepWorkingDirectory {
 public:
  static constexpr int kLevels = 25;
  explicit DeepWorkingDirectory(const std::string& base) : base_(base) {
    // Each level is made and opened relative to the previous descriptor, since the absolute path
    // grows past PATH_MAX: 25 × 201 = 5025 bytes before the base.
    int dir = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < kLevels && dir >= 0; ++level) {
      mkdirat(dir, kName.c_str(), 0755);
      const int next = openat(dir, kName.c_str(), O_RDONLY | O_DIRECTORY);
      close(dir);
      dir = next;
      path_ += "/" + kName;
    }
    if (dir < 0) return;
    mkdirat(dir, "sub", 0755);
    for (const char* file : {"a.txt", "sub/b.txt"})
      close(openat(dir, file, O_CREAT | O_WRONLY, 0644));
    close(dir);
  }
  // Removal also walks by descriptors, deepest level first.
  ~DeepWorkingDirectory() { RemoveBelow(open(base_.c_str(), O_RDONLY | O_DIRECTORY), 0); }

  // Changes into the deepest level one step at a time.
  void Enter() const {
    // One chdir per level keeps every path passed to the system short; _exit because this runs in
    // the forked child.
    if (chdir(base_.c_str()) != 0) _exit(127);
    for (int level = 0; level < kLevels; ++level) {
      if (chdir(kName.c_str()) != 0) _exit(127);
    }
  }
  std::string path() const { return base_ + path_; }

 private:
  static void RemoveBelow(int dir, int level) {
    if (dir < 0) return;
    // At the deepest level remove the two files and sub before the directory itself.
    if (level == kLevels) {
      unlinkat(dir, "a.txt", 0);
      unlinkat(dir, "sub/b.txt", 0);
      unlinkat(dir, "sub", AT_REMOVEDIR);
    } else {
      // Recurse first, then remove the emptied directory by name from its parent's descriptor.
      RemoveBelow(openat(dir, kName.c_str(), O_RDONLY | O_DIRECTORY), level + 1);
      unlinkat(dir, kName.c_str(), AT_REMOVEDIR);
    }
    close(dir);
  }
  inline static const std::string kName = std::string(200, 'd');
  std::string base_;
  std::string path_;
};

TEST(CliWorkingDirectoryTest, DeeperThanThePathLimit) {
  TempTree tree;
  const DeepWorkingDirectory deep(tree.path());
  ASSERT_GT(deep.path().size(), static_cast<std::size_t>(PATH_MAX));
  const struct {
    std::string dir;
    std::string root_end;
    std::string rows;
  } cases[] = {
      {"", "/", "txt\t2\t0\n"},
      {".", "/", "txt\t2\t0\n"},
      {"sub", "/sub/", "txt\t1\t0\n"},
      {"./sub//", "/sub/", "txt\t1\t0\n"},
      {"ABSOLUTE", "/", "txt\t2\t0\n"},  // the window's way: the absolute working directory
      {"ABSOLUTE/sub", "/sub/", "txt\t1\t0\n"},
  };
  for (const auto& c : cases) {
    for (const std::string format : {"tsv", "json"}) {
      std::vector<std::string> args = {kCli, "--format", format};
      std::string dir = c.dir;
      // The absolute form is longer than PATH_MAX, so the tool must still reach it.
      if (dir.starts_with("ABSOLUTE")) dir.replace(0, 8, deep.path());
      if (!dir.empty()) args.push_back(dir);
      const ChildResult result = RunChild(args, InChild([&deep] { deep.Enter(); }));
      EXPECT_EQ(result.exit_code, 0) << c.dir << ": " << result.err;
      if (format == "tsv") {
        EXPECT_EQ(result.out, "拡張子\tファイル数\tファイルサイズ\n" + c.rows) << c.dir;
      } else {
        EXPECT_EQ(JsonRoot(result.out), deep.path() + c.root_end) << c.dir;
      }
    }
  }
}

TEST_F(CliTest, BadInputGivesOneLineAndExitTwo) {
  const std::vector<std::string> cases[] = {
      {"--sort", "sideways", "."},
      {"--format", "xml", "."},
      {"--format"},
      {"--bogus"},
      {"-x"},
      {"--crlf=yes"},
      {"one", "two"},
      {""},
  };
  for (const auto& args : cases) {
    const ChildResult result = Cli(args);
    // Every bad argument gives exit 2, nothing on standard output and one message prefixed with
    // the tool's name.
    EXPECT_EQ(result.exit_code, 2) << args[0];
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("kestrum-cli: ", 0), 0u) << result.err;
  }
  // A missing path and a regular file given as the directory carry the system's reason text.
  for (const std::string& dir : {tree_.path("missing"), tree_.path("r/README")}) {
    const ChildResult result = Cli({dir});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err,
              "kestrum-cli: " + dir + ": " +
                  (dir.ends_with("missing") ? "No such file or directory" : "Not a directory") +
                  "\n");
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(CliTest, HelpGoesToStandardOutput) {
  const ChildResult result = Cli({"--help"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out.rfind("usage: kestrum-cli", 0), 0u);
  // Scripts read the sort modes from this line; each must parse back to its mode.
  std::string modes = "  MODE: ";
  for (const SortModeName& names : kSortModes) {
    // The modes are joined with ", ", with no comma after the last.
    modes += std::string(names.cli_name) + (&names == &kSortModes.back() ? "" : ", ");
    // --help after each --sort value exits 0 only if that name parses; an unknown mode gives exit
    // 2.
    const ChildResult sorted = Cli({"--sort", std::string(names.cli_name), "--help"});
    EXPECT_EQ(sorted.exit_code, 0) << names.cli_name;
  }
  EXPECT_NE(result.out.find(modes + " (default name)\n"), std::string::npos) << result.out;
}

// The version is the project's, told alone and before anything is walked, whatever else is asked.
TEST_F(CliTest, VersionIsTheProjectsAndWalksNothing) {
  // The version macro is a string literal, joined to the text at compile time.
  const std::string told = "kestrum-cli " KESTRUM_PROJECT_VERSION "\n";
  const std::vector<std::vector<std::string>> cases = {
      {"--version"},
      {"--format", "json", "--version", Root()},
      {"--version", tree_.path("missing")},
  };
  for (const auto& args : cases) {
    const ChildResult result = Cli(args);
    EXPECT_EQ(result.exit_code, 0) << args.back();
    EXPECT_EQ(result.out, told) << args.back();
    EXPECT_EQ(result.err, "") << args.back();
  }
  // --version takes no value.
  EXPECT_EQ(Cli({"--version=1"}).exit_code, 2);
  EXPECT_NE(Cli({"--help"}).out.find("--version"), std::string::npos);
}

TEST_F(CliTest, SkippedItemsGiveOneLineEachAndExitOne) {
  tree_.File("r/locked/secret.txt", 1);
  std::filesystem::permissions(tree_.path("r/locked"), std::filesystem::perms::none);
  const auto args = WithoutRootOverride({kCli, "--format", "tsv", Root()});
  if (!args) GTEST_SKIP() << "root without setpriv";
  const ChildResult result = RunChild(*args);
  std::filesystem::permissions(tree_.path("r/locked"), std::filesystem::perms::owner_all);
  EXPECT_EQ(result.exit_code, 1) << result.err;
  // "locked" is counted as a directory, though it could not be listed.
  EXPECT_EQ(result.err, "kestrum-cli: cannot read " + Root() +
                            "/locked: Permission denied\n"
                            "探索終了 読み取れなかった項目:1\nディレクトリ数:3 ファイル数:6 "
                            "ファイルサイズ:5,001,049,824\n");
  EXPECT_NE(result.out.find("txt\t3\t1238\n"), std::string::npos);
}

// Table and TAB-separated text in the encoding asked for, "?" for what it lacks, counted once
// after the summary; JSON stays UTF-8 whatever is asked.
TEST(CliEncodingTest, TextInTheNamedEncodingJsonAlwaysUtf8) {
  TempTree tree;
  tree.File("e/表.表", 1);
  tree.File("e/äö.txt", 2);
  tree.File("e/x.ä", 3);
  const std::string root = tree.path("e");
  // 拡張子, ファイル数, ファイルサイズ in code page 932.
  const std::string cp932_header =
      "\x8A"
      "g\x92\xA3\x8E"
      "q\t\x83t\x83@\x83"
      "C\x83\x8B\x90\x94\t"
      "\x83t\x83@\x83"
      "C\x83\x8B\x83T\x83"
      "C\x83Y\n";
  // The ä key has no code page 932 form and becomes "?".
  const std::string cp932_tsv = cp932_header + "txt\t1\t2\n?\t1\t3\n\x95\\\t1\t1\n";
  const std::string utf8_tsv = "拡張子\tファイル数\tファイルサイズ\ntxt\t1\t2\nä\t1\t3\n表\t1\t1\n";
  const std::string summary = "探索終了\nディレクトリ数:1 ファイル数:3 ファイルサイズ:6\n";
  const std::string json = Cli({"--format", "json", root}).out;
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string replaced_line;
  } cases[] = {
      {{"--format", "tsv"}, utf8_tsv, ""},
      {{"--format", "tsv", "--encoding", "utf-8"}, utf8_tsv, ""},
      {{"--format", "tsv", "--encoding", "cp932"},
       cp932_tsv,
       "kestrum-cli: 1 character that code page 932 lacks written as ? (--encoding utf-8 keeps "
       "every one)\n"},
      {{"--encoding=CP932", "--files", "txt", "--format", "tsv"},
       "2\t" + root + "/??.txt\n",
       "kestrum-cli: 2 characters that code page 932 lacks written as ? (--encoding utf-8 keeps "
       "every one)\n"},
      {{"--encoding", "cp932", "--sort", "size", "--no-subdirs", "--format", "tsv", "--exclude",
        "*.ä"},
       cp932_header + "\x95\\\t1\t1\ntxt\t1\t2\n",
       ""},
      {{"--format", "json", "--encoding", "cp932"}, json, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(root);
    const ChildResult result = Cli(args);
    EXPECT_EQ(result.exit_code, 0) << args[0] << " " << result.err;
    EXPECT_EQ(result.out, c.out) << args[0] << " " << args.back();
    // Only the case that excludes *.ä has an exclusion line, and its totals drop to 2 files of 1 +
    // 2 = 3 bytes.
    const std::string excluded = c.args.back() == "*.ä" ? "除外した項目:1\n" : "";
    const std::string err_summary =
        excluded.empty() ? summary : "探索終了\nディレクトリ数:1 ファイル数:2 ファイルサイズ:3\n";
    EXPECT_EQ(result.err, err_summary + excluded + c.replaced_line) << args[0];
  }
  EXPECT_NE(json.find("\"key\": \"ä\""), std::string::npos) << json;
  const ChildResult bad = Cli({"--encoding", "shift_jis", root});
  EXPECT_EQ(bad.exit_code, 2);
  // Only the first line of the error is compared.
  EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')), "kestrum-cli: --encoding takes utf-8 or cp932");
  EXPECT_NE(Cli({"--help"}).out.find("--encoding"), std::string::npos);
}

// What the tool writes to standard error when that is a terminal whose TERM is `term`.
std::string ErrorOnTerminal(const std::vector<std::string>& args, const std::string& term) {
  // The pseudo-terminal's master side collects what the child writes to its standard error.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no terminal";
  const std::string slave_name = ptsname(master);
  // Held open here too, so that what the child wrote stays to be read after it ends.
  const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  RunChild(args, InChild([&] {
             if (dup2(slave, STDERR_FILENO) < 0) _exit(126);
             setenv("TERM", term.c_str(), 1);
           }));
  // Non-blocking, so the read loop ends when the buffer is empty instead of waiting forever.
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::string shown;
  char buffer[4096];
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
  close(slave);
  close(master);
  return shown;
}

// The progress line clears itself with an escape where the terminal acts on it, and with a
// carriage return and spaces where it says it is dumb.
TEST_F(CliTest, ProgressLineUsesEscapesOnlyWhereTheTerminalTakesThem) {
  // One thread keeps the progress output to one writer.
  const std::vector<std::string> args = {kCli, "--threads", "1", Root()};
  const std::string escapes = ErrorOnTerminal(args, "xterm");
  // On xterm each progress line starts with CR and the erase-line escape.
  EXPECT_NE(escapes.find("\r\033[K1 dirs, "), std::string::npos) << escapes;
  EXPECT_NE(escapes.find("\r\033[K探索終了"), std::string::npos) << escapes;
  const std::string dumb = ErrorOnTerminal(args, "dumb");
  EXPECT_EQ(dumb.find('\033'), std::string::npos) << dumb;
  EXPECT_NE(dumb.find("\r1 dirs, "), std::string::npos) << dumb;
  // The last line drawn is covered with spaces before the summary.
  EXPECT_NE(dumb.find(" \r探索終了"), std::string::npos) << dumb;
}

// A folder for LOCPATH that holds ja_JP.UTF-8, where the system has the C library's Japanese
// messages and localedef can make it; else why not.
std::string JapaneseLocaleFolder(const TempTree& tree, std::string& why_not) {
  // The expected Japanese strings come from the C library's catalogue, so without it the test
  // skips.
  if (!std::filesystem::exists("/usr/share/locale/ja/LC_MESSAGES/libc.mo")) {
    why_not = "the C library's Japanese messages are not installed (Debian: libc-l10n)";
    return {};
  }
  const std::string folder = tree.path("locale");
  std::filesystem::create_directories(folder);
  // localedef warns of the locale's own oddities with exit code 1 and still writes it.
  const std::string command =
      "localedef -i ja_JP -f UTF-8 '" + folder + "/ja_JP.UTF-8' >/dev/null 2>&1";
  // Exit code 1 can still mean success here, so the written locale folder is checked instead.
  [[maybe_unused]] const int made = std::system(command.c_str());
  if (!std::filesystem::exists(folder + "/ja_JP.UTF-8/LC_MESSAGES")) {
    why_not = "localedef cannot make ja_JP.UTF-8 (Debian: locales)";
    return {};
  }
  return folder;
}

// Reasons are the C library's words in the language the environment names, in UTF-8 whatever
// the locale's own encoding; its English words where that locale is missing or not asked for.
TEST(CliReasonsTest, InTheLanguageTheEnvironmentNames) {
  TempTree tree;
  tree.File("r/locked/secret.txt", 1);
  std::string why_not;
  const std::string locales = JapaneseLocaleFolder(tree, why_not);
  if (locales.empty()) GTEST_SKIP() << why_not;
  const std::string empty_locales = tree.path("no-locales");
  std::filesystem::create_directories(empty_locales);
  const std::string missing = tree.path("missing");
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> environment;  // empty value: unset
    std::string no_such_file;
    std::string denied;
  } cases[] = {
      {"LC_ALL Japanese",
       {{"LC_ALL", "ja_JP.UTF-8"}, {"LOCPATH", locales}},
       "そのようなファイルやディレクトリはありません",
       "許可がありません"},
      {"LANG Japanese, LC_MESSAGES English",
       {{"LC_ALL", ""}, {"LANG", "ja_JP.UTF-8"}, {"LC_MESSAGES", "C"}, {"LOCPATH", locales}},
       "No such file or directory",
       "Permission denied"},
      {"LANG Japanese, the locale not installed",
       {{"LC_ALL", ""}, {"LANG", "ja_JP.UTF-8"}, {"LOCPATH", empty_locales}},
       "No such file or directory",
       "Permission denied"},
      {"LC_MESSAGES Japanese, LC_CTYPE ASCII: the text is still UTF-8",
       {{"LC_ALL", ""}, {"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "C"}, {"LOCPATH", locales}},
       "そのようなファイルやディレクトリはありません",
       "許可がありません"},
  };
  std::filesystem::permissions(tree.path("r/locked"), std::filesystem::perms::none);
  for (const auto& c : cases) {
    const auto in_environment = InChild([&c] {
      for (const auto& [name, value] : c.environment) {
        // An empty value means the variable is unset, so outer settings cannot leak into the case.
        if (value.empty())
          unsetenv(name.c_str());
        else
          setenv(name.c_str(), value.c_str(), 1);
      }
      // LANGUAGE is unset so it cannot choose the message language in place of the cases' own
      // variables.
      unsetenv("LANGUAGE");
      // Under the address sanitizer: glibc's own leak when LOCPATH is set is not the tool's.
      setenv("LSAN_OPTIONS", "print_suppressions=0:suppressions=" KESTRUM_LOCPATH_LSAN_SUPPRESSIONS,
             1);
    });
    // A missing directory gives exit 2 and the reason in the case's language.
    const ChildResult gone = RunChild({kCli, missing}, in_environment);
    EXPECT_EQ(gone.exit_code, 2) << c.name;
    EXPECT_EQ(gone.err, "kestrum-cli: " + missing + ": " + c.no_such_file + "\n") << c.name;
    // Without a way to drop root's override, only the missing-path half of each case runs.
    if (const auto args = WithoutRootOverride({kCli, "--format", "tsv", tree.path("r")})) {
      const ChildResult locked = RunChild(*args, in_environment);
      EXPECT_EQ(SkipLines(locked.err),
                std::vector<std::string>{"kestrum-cli: cannot read " + tree.path("r/locked") +
                                         ": " + c.denied})
          << c.name;
    }
  }
  std::filesystem::permissions(tree.path("r/locked"), std::filesystem::perms::owner_all);
}

// The result's stream as a caller may leave it: full, closed, or a pipe nobody reads with SIGPIPE
// ignored (as a shell pipeline does under some service managers).
void StdoutToDevFull() {
  // Every write to /dev/full fails with "No space left on device".
  const int fd = open("/dev/full", O_WRONLY);
  dup2(fd, STDOUT_FILENO);
  close(fd);
}
// Writes to a closed descriptor fail with "Bad file descriptor".
void StdoutClosed() { close(STDOUT_FILENO); }
void StdoutToPipeWithoutReader() {
  int ends[2];
  if (pipe(ends) != 0) _exit(127);
  dup2(ends[1], STDOUT_FILENO);
  close(ends[0]);
  close(ends[1]);
  // With SIGPIPE ignored, a write to the reader-less pipe returns EPIPE instead of killing the
  // tool.
  signal(SIGPIPE, SIG_IGN);
}

TEST_F(CliTest, AResultThatCannotBeWrittenIsAFailure) {
  const struct {
    void (*stdout_setup)();
    const char* reason;
  } streams[] = {
      {StdoutToDevFull, "No space left on device"},
      {StdoutClosed, "Bad file descriptor"},
      {StdoutToPipeWithoutReader, "Broken pipe"},
  };
  for (const auto& stream : streams) {
    const ChildResult run = RunChild({kCli, "--no-subdirs", Root()}, InChild(stream.stdout_setup));
    // A failed result write gives exit 3, and the summary still follows on standard error.
    EXPECT_EQ(run.exit_code, 3) << stream.reason;
    EXPECT_EQ(run.err, std::string("kestrum-cli: cannot write the result: ") + stream.reason +
                           "\n探索終了\nディレクトリ数:1 ファイル数:4 ファイルサイズ:1,049,820\n");
    // --help writes to standard output too, so it fails the same way, with no summary.
    const ChildResult help = RunChild({kCli, "--help"}, InChild(stream.stdout_setup));
    EXPECT_EQ(help.exit_code, 3) << stream.reason;
    EXPECT_EQ(help.err,
              std::string("kestrum-cli: cannot write the result: ") + stream.reason + "\n");
  }
}

TEST(CliInterruptTest, CtrlCPrintsThePartialResultAndExits130) {
  TempTree tree;
  // 3000 directories make the walk long enough for the signal to arrive during it.
  for (int i = 0; i < 3000; ++i) tree.File("r/d" + std::to_string(i) + "/f.txt", 1);
  // The signal must land after the handler is installed and before the walk ends: retry with
  // other delays until it does.
  ChildResult result;
  for (int delay_us : {20000, 5000, 50000, 1000, 100000, 2000, 10000}) {
    result =
        RunChild({kCli, "--format", "tsv", tree.path("r")}, WhileRunning([delay_us](pid_t pid) {
                   std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
                   kill(pid, SIGINT);
                 }));
    // Exit 130 shows the signal landed mid-walk; any other code means try the next delay.
    if (result.exit_code == 130) break;
  }
  ASSERT_EQ(result.exit_code, 130) << "never interrupted mid-walk";
  // The partial result still starts with its header, and the summary says the walk was
  // interrupted.
  EXPECT_EQ(result.out.rfind("拡張子\tファイル数\tファイルサイズ\n", 0), 0u);
  EXPECT_EQ(result.err.rfind("探索中断\nディレクトリ数:", 0), 0u) << result.err;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Advancing by one counts overlapping occurrences as well.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(CliInterruptTest, CtrlCWhileASkipLineWaitsForAReaderLosesNoLine) {
  TempTree tree;
  for (int i = 0; i < 1000; ++i) {
    // Each skip line carries a name over 200 characters, so 1000 of them far exceed what the pipe
    // holds.
    const std::string dir = "r/" + std::string(200, 'u') + std::to_string(i);
    tree.Dir(dir);
    std::filesystem::permissions(tree.path(dir), std::filesystem::perms::none);
  }
  // One thread, so that the signal lands on the one that writes.
  const auto args = WithoutRootOverride({kCli, "--threads", "1", tree.path("r")});
  if (!args) GTEST_SKIP() << "root without setpriv";
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(ends[1], STDERR_FILENO);
    close(ends[0]);
    close(ends[1]);
    // Standard output goes to /dev/null, so only standard error can block.
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    std::vector<char*> argv;
    for (const std::string& arg : *args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(ends[1]);
  // Nobody reads until the pipe is full: the tool then waits inside a skip line's write.
  int queued = 0;
  // Polls every 10 ms, up to 1000 times, until 60,000 bytes wait in the pipe.
  for (int tries = 0; tries < 1000 && queued < 60000; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ioctl(ends[0], FIONREAD, &queued);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(pid, SIGINT);
  // Reading at once could make room before the signal ends the wait: the write would then go on.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::string err;
  char buffer[65536];
  // Reads to end of file, retrying after EINTR and stopping on any other error.
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) err.append(buffer, static_cast<std::size_t>(got));
    if (got < 0 && errno != EINTR) break;
  }
  close(ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_GE(queued, 60000) << "the pipe never filled";
  EXPECT_EQ(WEXITSTATUS(status), 130) << err.substr(err.size() - 200);
  const auto count_at = err.find("読み取れなかった項目:");
  ASSERT_NE(count_at, std::string::npos) << err.substr(err.size() - 200);
  // The summary's count of unreadable items is parsed to compare with the lines.
  const std::size_t skipped = std::stoul(err.substr(count_at + strlen("読み取れなかった項目:")));
  EXPECT_LT(skipped, 1000u) << "the walk was not interrupted";
  // Each counted skip must have exactly one full line: none lost or doubled by the interrupted
  // write.
  EXPECT_EQ(Occurrences(err, "kestrum-cli: cannot read "), skipped) << err.substr(err.size() - 400);
  EXPECT_EQ(Occurrences(err, ": Permission denied\n"), skipped);
}

}  // namespace
}  // namespace kestrum
