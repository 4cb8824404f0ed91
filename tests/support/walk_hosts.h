#pragma once
// What tests put around a walk: a host that records what the walk shows and lets a test act from
// inside the pump, and the keys of a tally in row order.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/file_system.h"
#include "scan/status_text.h"
#include "scan/tally.h"
#include "scan/walk.h"
#include "scan/walk_host.h"

namespace kestrum::testing {

struct SkippedItem {
  std::string path;
  int error = 0;
};

class RecordingHost : public WalkHost {
 public:
  bool StopRequested() override { return stop; }
  int SubdirsWanted() override { return subdirs_wanted; }
  void DirectoryEntered(const WalkProgress& progress) override {
    ++entered;
    if (keep_progress_texts) {
      entered_paths.emplace_back(progress.working_path);
      progress_texts.push_back(ProgressText(progress.working_path, progress.counts));
    }
    if (on_enter) on_enter(entered);
  }
  void PumpEvents() override {
    ++pumps;
    if (on_pump) on_pump(pumps);
  }
  void ItemSkipped(std::string_view path, int error) override {
    skipped.push_back({std::string(path), error});
  }
  void FileTallied(std::string_view directory, std::string_view name, std::uint64_t size) override {
    if (keep_tallied) {
      tallied.push_back(std::string(directory) + std::string(name) + " " + std::to_string(size));
    }
  }

  std::vector<std::string> SkippedPaths() const {
    std::vector<std::string> paths;
    for (const SkippedItem& item : skipped) paths.push_back(item.path);
    return paths;
  }

  bool stop = false;
  int subdirs_wanted = 1;
  std::uint64_t pumps = 0;    // calls of PumpEvents so far
  std::uint64_t entered = 0;  // directories entered so far
  std::function<void(std::uint64_t pump)> on_pump;
  std::function<void(std::uint64_t entered)> on_enter;
  // Off for deep trees: every path and text holds the whole path, so keeping them all costs
  // depth squared.
  bool keep_progress_texts = true;
  std::vector<std::string> entered_paths;  // as the walk spells them, one separator at the end
  std::vector<std::string> progress_texts;
  std::vector<SkippedItem> skipped;
  bool keep_tallied = false;
  std::vector<std::string> tallied;  // "directory/name size", in walk order
};

inline std::vector<std::string> Keys(const Tally& tally) {
  std::vector<std::string> keys;
  for (const TallyRow& row : tally.rows()) keys.push_back(row.key);
  return keys;
}

// One walk with the platform's listing and a recording host.
struct WalkRun {
  Tally tally;
  RecordingHost host;
  std::size_t max_depth = 0;

  void Walk(const std::string& root) {
    auto fs = MakePlatformFileSystem();
    DirectoryWalk walk(tally, *fs, host);
    walk.ListFiles(root);
    max_depth = walk.MaxDepth();
  }
  std::vector<std::string> Keys() const { return testing::Keys(tally); }
};

}  // namespace kestrum::testing
