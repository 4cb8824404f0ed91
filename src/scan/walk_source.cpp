/*
 * Chooses what one run walks: the platform listing given at construction, or a volume's Master
 * File Table read into an index and served by an NtfsFileSystem. The table serves only when table
 * reading is on, the root lies on a volume FindLocalNtfsVolume returns, the read neither fails nor
 * is stopped, and the root opens inside the table. Otherwise the listing is returned, with a
 * reason in the cases that set one.
 */
#include "scan/walk_source.h"

#include "scan/error_text.h"
#include "scan/ntfs/byte_source.h"
#include "scan/ntfs/local_volume.h"
#include "scan/ntfs/ntfs_file_system.h"

namespace kestrum {

// Fills `out` only after a read that did not fail; an open that fails returns its error text and
// leaves `out` untouched.
std::string ReadVolumeTable(std::string_view path, const MftProgress& progress, WalkSource& out) {
  std::unique_ptr<ByteSource> bytes;
  if (const int error = OpenByteSource(path, bytes); error != 0) return ErrorText(error);
  auto table = std::make_unique<MftIndex>();
  const MftReadOutcome outcome = ReadMasterFileTable(*bytes, progress, *table);
  if (outcome.status == MftReadStatus::kFailed) return outcome.error;
  // Moving the unique_ptr keeps the index at the same address, so the file system may be built
  // from it before it moves into `out`.
  out.table_fs = std::make_unique<NtfsFileSystem>(*table);
  out.table = std::move(table);
  out.fs = out.table_fs.get();
  return {};
}

WalkSource VolumeTableChooser::Choose(const RootPath& root, const MftProgress& progress) {
  // The default answer: the listing, opening the root as given, with no reason yet.
  WalkSource listing{&listing_, root.open, {}, nullptr, nullptr};
  if (!read_tables_) return listing;
  const auto volume = FindLocalNtfsVolume(root.open, listing.listing_reason);
  if (!volume) return listing;
  WalkSource table;
  bool stopped = false;
  // ReadVolumeTable returns empty both when read and when stopped, so this wrapper records which;
  // a null `progress` never stops the read.
  const MftProgress noted = [&](std::uint64_t read, std::uint64_t total) {
    stopped = progress && !progress(read, total);
    return !stopped;
  };
  if (std::string why = ReadVolumeTable(volume->source, noted, table); !why.empty()) {
    listing.listing_reason = std::move(why);
    return listing;
  }
  // A stopped read holds part of the table: the walk, which returns at once, needs none of it.
  if (stopped) return listing;
  // Opening the root inside the table and closing it at once checks that the folder is there; a
  // missing folder falls back to the listing with a reason instead of failing the walk.
  DirHandle probe = kNoHandle;
  if (const int error = table.fs->OpenRoot(volume->inside, probe); error != 0) {
    listing.listing_reason = "the folder is not found in it: " + ErrorText(error);
    return listing;
  }
  table.fs->Close(probe);
  table.open = volume->inside;
  return table;
}

std::string ListingReasonText(std::string_view reason) {
  return "listing folders, the Master File Table is not read: " + std::string(reason);
}

}  // namespace kestrum
