#pragma once

#include <cstdint>
#include <string_view>

#include "scan/run_counts.h"

namespace kestrum {

// Where the walk is, as the progress label shows it.
struct WalkProgress {
  std::string_view working_path;  // valid until the next DirectoryEntered or the walk's end
  RunCounts counts;               // as they stood when the directory was entered
};

// How the walk meets its surroundings: the window implements it with Qt, tests with fakes.
class WalkHost {
 public:
  virtual ~WalkHost() = default;
  virtual bool StopRequested() = 0;
  // The check box: 1 ticked, 0 clear, 2 grayed; only 1 enters subdirectories.
  virtual int SubdirsWanted() = 0;
  virtual void DirectoryEntered(const WalkProgress& progress) = 0;
  // Time for the window's event loop: called after every entry of a listing, and between the
  // reads and ordering steps of a huge listing, where no entry is handled for a while. Handlers
  // that run here may read and reorder the tally.
  virtual void PumpEvents() = 0;
  virtual void ItemSkipped(std::string_view path, int error) = 0;
  // A file just tallied, in walk order: `directory` is relative to the root and ends in the
  // separator, or is empty for the root. A host that keeps files does it here rather than by
  // wrapping the listing, which would keep the walk to one thread.
  virtual void FileTallied(std::string_view directory, std::string_view name, std::uint64_t size) {
    (void)directory;
    (void)name;
    (void)size;
  }
};

}  // namespace kestrum
