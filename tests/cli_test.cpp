#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "run_process.h"
#include "temp_tree.h"

namespace kestrum {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempTree;

const std::string kCli = KESTRUM_CLI_PATH;

ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), kCli);
  return RunProcess(args);
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
       "    {\"key\": \"なし\", \"count\": 1, \"bytes\": 10},\n"
       "    {\"key\": \"jpeg\", \"count\": 1, \"bytes\": 1048576},\n"
       "    {\"key\": \"iso\", \"count\": 1, \"bytes\": 5000000000},\n"
       "    {\"key\": \"txt\", \"count\": 3, \"bytes\": 1238}\n  ]\n}\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(Root());
    const ProcessResult result = Cli(args);
    std::string expected = c.out;
    if (const auto at = expected.find("ROOT"); at != std::string::npos)
      expected.replace(at, 4, Root());
    EXPECT_EQ(result.out, expected) << args[0];
    EXPECT_EQ(result.exit_code, 0);
  }
}

TEST_F(CliTest, SummaryGoesToStandardError) {
  const ProcessResult result = Cli({"--no-subdirs", Root()});
  EXPECT_EQ(result.err, "探索終了\nディレクトリ数:1 ファイル数:4 ファイルサイズ:1,049,820\n");
}

TEST_F(CliTest, CrlfTableIsTheClipboardText) {
  const ProcessResult result = Cli({"--crlf", "--no-subdirs", Root()});
  EXPECT_EQ(result.out,
            "拡張子,ファイル数,ファイルサイズ\r\n---------------------------------\r\n"
            "jpeg   --     1 --      1,048,576\r\ntxt    --     2 --          1,234\r\n"
            "なし   --     1 --             10\r\n---------------------------------\r\n"
            "合計   --     4 --      1,049,820\r\n");
}

TEST_F(CliTest, DefaultDirectoryIsTheCurrentOne) {
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(Root());
  const ProcessResult result = Cli({"--format", "json"});
  std::filesystem::current_path(cwd);
  EXPECT_NE(result.out.find("\"root\": \"" + Root() + "/\""), std::string::npos) << result.out;
  EXPECT_EQ(result.exit_code, 0);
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
    const ProcessResult result = Cli(args);
    EXPECT_EQ(result.exit_code, 2) << args[0];
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("kestrum-cli: ", 0), 0u) << result.err;
  }
  for (const std::string& dir : {tree_.path("missing"), tree_.path("r/README")}) {
    const ProcessResult result = Cli({dir});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err,
              "kestrum-cli: " + dir + ": " +
                  (dir.ends_with("missing") ? "No such file or directory" : "Not a directory") +
                  "\n");
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(CliTest, HelpGoesToStandardOutput) {
  const ProcessResult result = Cli({"--help"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out.rfind("usage: kestrum-cli", 0), 0u);
}

TEST_F(CliTest, SkippedItemsGiveOneLineEachAndExitOne) {
  // Root reads everything: drop its capabilities so that the mode takes effect.
  tree_.File("r/locked/secret.txt", 1);
  std::filesystem::permissions(tree_.path("r/locked"), std::filesystem::perms::none);
  std::vector<std::string> args = {kCli, "--format", "tsv", Root()};
  if (geteuid() == 0) {
    if (std::system("setpriv --help >/dev/null 2>&1") != 0) GTEST_SKIP() << "root without setpriv";
    args.insert(args.begin(), {"/usr/bin/setpriv", "--inh-caps=-all", "--bounding-set=-all", "--"});
  }
  const ProcessResult result = RunProcess(args);
  std::filesystem::permissions(tree_.path("r/locked"), std::filesystem::perms::owner_all);
  EXPECT_EQ(result.exit_code, 1) << result.err;
  // "locked" is counted as a directory, though it could not be listed.
  EXPECT_EQ(result.err, "kestrum-cli: cannot read " + Root() +
                            "/locked: Permission denied\n"
                            "探索終了 読み取れなかった項目:1\nディレクトリ数:3 ファイル数:6 "
                            "ファイルサイズ:5,001,049,824\n");
  EXPECT_NE(result.out.find("txt\t3\t1238\n"), std::string::npos);
}

TEST(CliInterruptTest, CtrlCPrintsThePartialResultAndExits130) {
  TempTree tree;
  for (int i = 0; i < 3000; ++i) tree.File("r/d" + std::to_string(i) + "/f.txt", 1);
  // The signal must land after the handler is installed and before the walk ends: retry with
  // other delays until it does.
  ProcessResult result;
  for (int delay_us : {20000, 5000, 50000, 1000, 100000, 2000, 10000}) {
    result = RunProcess({kCli, "--format", "tsv", tree.path("r")}, [delay_us](pid_t pid) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
      kill(pid, SIGINT);
    });
    if (result.exit_code == 130) break;
  }
  ASSERT_EQ(result.exit_code, 130) << "never interrupted mid-walk";
  EXPECT_EQ(result.out.rfind("拡張子\tファイル数\tファイルサイズ\n", 0), 0u);
  EXPECT_EQ(result.err.rfind("探索中断\nディレクトリ数:", 0), 0u) << result.err;
}

}  // namespace
}  // namespace kestrum
