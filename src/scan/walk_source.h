#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "scan/file_system.h"
#include "scan/ntfs/mft_index.h"
#include "scan/root_path.h"

namespace kestrum {

// What one run walks: the platform's listing, or a volume's Master File Table read for it.
struct WalkSource {
  FileSystem* fs = nullptr;  // what the walk reads
  std::string open;          // the root as `fs` opens it
  // Why the listing serves where a table was looked for; empty when the table serves, and where
  // the platform never reads one on its own.
  std::string listing_reason;
  // The table and the folders read from it, when they serve; they live as long as the run.
  std::unique_ptr<MftIndex> table;
  std::unique_ptr<FileSystem> table_fs;
};

// Asked at the start of every run, given its root; `progress` follows a read of a table, and
// stops it when it returns false (the walk of a stopped run returns at once, on any source).
class WalkSourceChooser {
 public:
  virtual ~WalkSourceChooser() = default;
  virtual WalkSource Choose(const RootPath& root, const MftProgress& progress) = 0;
};

// The rule of the command line and the window alike: the table of the folder's volume where the
// platform lets this process read it (on Windows: elevated, a local NTFS volume), it reads
// consistently and it holds the folder; else `listing`, with the reason.
class VolumeTableChooser final : public WalkSourceChooser {
 public:
  // `read_tables` false (--no-mft) always takes the listing, without a reason.
  VolumeTableChooser(FileSystem& listing, bool read_tables)
      : listing_(listing), read_tables_(read_tables) {}
  WalkSource Choose(const RootPath& root, const MftProgress& progress) override;

 private:
  FileSystem& listing_;
  bool read_tables_;
};

// Reads the table of the volume or image `path` into `out` (table, table_fs and fs): empty when
// read or stopped, else why it could not be.
std::string ReadVolumeTable(std::string_view path, const MftProgress& progress, WalkSource& out);

// The one text that says why the listing serves: the command line's warning after its name, the
// window's status tooltip.
std::string ListingReasonText(std::string_view reason);

}  // namespace kestrum
