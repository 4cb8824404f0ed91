/*
 * Presents the folders held in an in-memory MFT index to the walk through the FileSystem
 * interface. A handle packs a per-open counter into its high 32 bits and the MFT record number
 * into its low 32 bits, so RecordOf recovers the record and each open gets a distinct handle.
 * OpenRoot resolves a path from the root record, while the other operations start from a handle's
 * record. ReadEntries lists the Listed children, and StatEntries looks those names up again,
 * expecting them in the order they are stored.
 */
#include "scan/ntfs/ntfs_file_system.h"

#include <cerrno>

#include "scan/ntfs/ntfs_format.h"
#include "text/unicode.h"

namespace kestrum {
namespace {

// ReadEntries calls between_reads once after every 65536 added entries, so folders smaller than
// that are never paused.
constexpr std::size_t kEntriesBetweenPauses = 65536;

std::string Lowered(std::string_view name) {
  std::string out;
  AppendLowered(out, name);
  return out;
}

// The names of a path, without empty and "." steps.
template <typename Visit>
bool ForEachStep(std::string_view path, Visit visit) {
  std::size_t start = 0;
  // Using `<=` lets the text after the last separator count as a step, and the loop stops once
  // start reaches size + 1; for example "a//b/" visits only "a" and "b".
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view step = path.substr(start, end - start);
    if (!step.empty() && step != "." && !visit(step)) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

DirHandle NtfsFileSystem::HandleOf(std::uint32_t record) {
  // The mask keeps the counter to 31 bits, so the handle's top bit is always clear; for example,
  // the third open (counter 2) of record 5 gives 0x0000000200000005.
  const std::uint32_t open = opens_.fetch_add(1, std::memory_order_relaxed) & 0x7FFFFFFF;
  return static_cast<DirHandle>((std::uint64_t{open} << 32) | record);
}

std::uint32_t NtfsFileSystem::RecordOf(DirHandle handle) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(handle) & 0xFFFFFFFF);
}

std::optional<std::uint32_t> NtfsFileSystem::FindByPathName(std::uint32_t folder,
                                                            std::string_view name) const {
  // The exact match is tried first; only on a miss are all children scanned, and the first whose
  // lowered name equals the lowered request wins.
  if (const auto exact = index_.FindChild(folder, name)) return exact;
  const std::string wanted = Lowered(name);
  for (const MftLink& link : index_.Children(folder))
    if (Lowered(index_.Name(link)) == wanted) return link.child;
  return std::nullopt;
}

int NtfsFileSystem::OpenRoot(std::string_view path, DirHandle& out) {
  std::uint32_t record = ntfs::kRootRecord;
  int error = 0;
  ForEachStep(path, [&](std::string_view step) {
    if (step == "..") {
      // A ".." at the root stays at the root instead of failing.
      if (record != ntfs::kRootRecord) record = index_.Entry(record).parent;
      return true;
    }
    const auto child = FindByPathName(record, step);
    const MftEntry* entry = child ? &index_.Entry(*child) : nullptr;
    if (entry == nullptr) {
      error = ENOENT;
    } else if ((entry->flags & MftEntry::kDirectory) == 0) {
      error = ENOTDIR;
    } else if (index_.LinksElsewhere(*child)) {
      // A junction or link names a path elsewhere, perhaps on another volume.
      error = ELOOP;
    } else {
      record = *child;
    }
    return error == 0;
  });
  // An empty path, or one made only of "." steps, opens the root record.
  if (error == 0) out = HandleOf(record);
  return error;
}

int NtfsFileSystem::OpenChild(DirHandle parent, std::string_view name, DirHandle& out) {
  const auto child = index_.FindChild(RecordOf(parent), name);
  if (!child) return ENOENT;
  if ((index_.Entry(*child).flags & MftEntry::kDirectory) == 0) return ENOTDIR;
  // Unlike OpenRoot, the name is matched exactly, and any child that is not Listed is refused with
  // ELOOP.
  if (!index_.Listed(*child)) return ELOOP;
  out = HandleOf(*child);
  return 0;
}

int NtfsFileSystem::OpenAncestor(DirHandle dir, std::size_t levels, DirHandle& out) {
  if (levels == 0) return EINVAL;
  std::uint32_t record = RecordOf(dir);
  for (; levels > 0; --levels) {
    // Climbing past the root fails; for example, a folder two levels below the root with levels =
    // 3 gives ENOENT.
    if (record == ntfs::kRootRecord) return ENOENT;
    record = index_.Entry(record).parent;
  }
  out = HandleOf(record);
  return 0;
}

int NtfsFileSystem::Identify(DirHandle dir, DirIdentity& out) {
  out.device = index_.Serial();
  // Two handles to the same folder compare equal here, because the open counter in the high bits
  // is dropped.
  out.inode = RecordOf(dir);
  return 0;
}

int NtfsFileSystem::ReadEntries(DirHandle dir, NameList& out,
                                const std::function<bool()>& between_reads) {
  std::size_t since_pause = 0;
  for (const MftLink& link : index_.Children(RecordOf(dir))) {
    if (!index_.Listed(link.child)) continue;
    const bool directory = (index_.Entry(link.child).flags & MftEntry::kDirectory) != 0;
    out.Add(index_.Name(link), directory ? EntryKind::kDirectory : EntryKind::kFile);
    // Entries added before a cancelling pause stay in `out` when ECANCELED is returned.
    if (between_reads && ++since_pause == kEntriesBetweenPauses) {
      since_pause = 0;
      if (!between_reads()) return ECANCELED;
    }
  }
  return 0;
}

void NtfsFileSystem::StatEntries(DirHandle dir, const NameList& list,
                                 std::span<const std::uint32_t> indexes, std::span<FileStat> out) {
  const auto children = index_.Children(RecordOf(dir));
  std::size_t next = 0;
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const std::string_view name = list.name(indexes[i]);
    // The walk asks in name order, which is the order the children are kept in: the one after
    // the last found is nearly always the one asked for.
    std::optional<std::uint32_t> child;
    if (next < children.size() && index_.Name(children[next]) == name) {
      child = children[next++].child;
    } else if (const auto at = index_.FindChildAt(RecordOf(dir), name)) {
      next = *at + 1;
      child = children[*at].child;
    }
    if (!child) {
      out[i] = FileStat{ENOENT, EntryKind::kOther, 0};
      continue;
    }
    const MftEntry& entry = index_.Entry(*child);
    FileStat& stat = out[i];
    // The slot is reset first, so any field not set below keeps its default value.
    stat = FileStat{};
    stat.kind =
        (entry.flags & MftEntry::kDirectory) != 0 ? EntryKind::kDirectory : EntryKind::kFile;
    stat.size = entry.size;
    stat.allocated = entry.allocated;
    stat.device = index_.Serial();
    stat.inode = *child;
    stat.links = entry.names;
  }
}

std::string NtfsShownRoot(std::string_view path) {
  std::string shown(1, kPathSeparator);
  ForEachStep(path, [&shown](std::string_view step) {
    if (step == "..") {
      // For example, with separator S, the steps a, b, .., c give "SaS", then "SaSbS"; the ".."
      // cuts after the S that precedes b, giving "SaS"; adding c gives "SaScS".
      if (shown.size() > 1) shown.resize(shown.find_last_of(kPathSeparator, shown.size() - 2) + 1);
    } else {
      shown.append(step);
      shown.push_back(kPathSeparator);
    }
    return true;
  });
  return shown;
}

}  // namespace kestrum
