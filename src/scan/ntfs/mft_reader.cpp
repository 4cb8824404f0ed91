// One pass over the Master File Table: the boot sector gives the table's first cluster, its own
// record gives its runs (with extension records when it is fragmented), and then every record is
// read in order, in large chunks, and kept in a few bytes.
#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "scan/error_text.h"
#include "scan/ntfs/mft_index.h"
#include "scan/ntfs/ntfs_format.h"
#include "scan/worker_thread.h"
#include "text/unicode.h"

namespace kestrum {

using namespace ntfs;

bool NameArena::Add(std::string_view name, std::uint32_t& offset) {
  if (name.size() > 1024) return false;
  if (kBlock - used_ < name.size()) {
    if (blocks_.size() >= (std::uint64_t{1} << 32) / kBlock) return false;
    blocks_.push_back(std::make_unique<char[]>(kBlock));
    used_ = 0;
  }
  std::memcpy(blocks_.back().get() + used_, name.data(), name.size());
  offset = static_cast<std::uint32_t>((blocks_.size() - 1) * kBlock + used_);
  used_ += name.size();
  return true;
}

std::span<const MftLink> MftIndex::Children(std::uint32_t record) const {
  if (record + 1 >= entries_.size()) return {};
  const std::uint32_t begin = entries_[record].children_begin;
  const std::uint32_t end = entries_[record + 1].children_begin;
  return std::span<const MftLink>(links_).subspan(begin, end - begin);
}

bool MftIndex::LinksElsewhere(std::uint32_t record) const {
  const std::uint8_t flags = entries_[record].flags;
  // A reparse point whose tag is unknown is taken for a link: never followed.
  return (flags & MftEntry::kReparse) != 0 &&
         ((flags & MftEntry::kTagKnown) == 0 || (flags & MftEntry::kNameSurrogate) != 0);
}

bool MftIndex::Listed(std::uint32_t record) const {
  return (entries_[record].flags & MftEntry::kHidden) == 0 && !LinksElsewhere(record);
}

std::optional<std::size_t> MftIndex::FindChildAt(std::uint32_t folder,
                                                 std::string_view name) const {
  const auto children = Children(folder);
  const auto found =
      std::lower_bound(children.begin(), children.end(), name,
                       [this](const MftLink& link, std::string_view n) { return Name(link) < n; });
  if (found == children.end() || Name(*found) != name) return std::nullopt;
  return static_cast<std::size_t>(found - children.begin());
}

std::optional<std::uint32_t> MftIndex::FindChild(std::uint32_t folder,
                                                 std::string_view name) const {
  const auto at = FindChildAt(folder, name);
  if (!at) return std::nullopt;
  return Children(folder)[*at].child;
}

std::size_t MftIndex::Bytes() const {
  return entries_.capacity() * sizeof(MftEntry) + links_.capacity() * sizeof(MftLink) +
         names_.Bytes();
}

namespace {

// A volume read around the system's cache wants large requests; an image read through it is
// parsed best while the chunk just copied is still in the processor's caches.
constexpr std::size_t kVolumeChunk = std::size_t{4} << 20;
constexpr std::size_t kCachedChunk = std::size_t{1} << 20;
constexpr std::size_t kBufferAlignment = 4096;
// Far more than the table's own list needs: 16 MiB of entries name a million extents.
constexpr std::uint64_t kMaxAttributeList = std::uint64_t{16} << 20;

std::string RecordError(std::uint64_t record, std::string_view why) {
  return "record " + std::to_string(record) + ": " + std::string(why);
}

// Memory that a volume opened for unbuffered reads accepts.
class AlignedBuffer {
 public:
  explicit AlignedBuffer(std::size_t size)
      : data_(static_cast<std::uint8_t*>(
            ::operator new (size, std::align_val_t{kBufferAlignment}, std::nothrow))),
        size_(data_ != nullptr ? size : 0) {}
  ~AlignedBuffer() { ::operator delete (data_, std::align_val_t{kBufferAlignment}); }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  bool ok() const { return data_ != nullptr; }
  std::span<std::uint8_t> span(std::size_t size) { return {data_, std::min(size, size_)}; }

 private:
  std::uint8_t* data_;
  std::size_t size_;
};

// Reads through a source that takes only whole sectors.
class VolumeReader {
 public:
  explicit VolumeReader(ByteSource& source)
      : source_(source), alignment_(std::max<std::uint32_t>(1, source.Alignment())) {}

  int Read(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (offset % alignment_ == 0 && out.size() % alignment_ == 0)
      return source_.ReadAt(offset, out);
    const std::uint64_t start = offset - offset % alignment_;
    const std::uint64_t end = (offset + out.size() + alignment_ - 1) / alignment_ * alignment_;
    AlignedBuffer scratch(end - start);
    if (!scratch.ok()) return ENOMEM;
    const auto whole = scratch.span(end - start);
    if (const int error = source_.ReadAt(start, whole); error != 0) return error;
    std::memcpy(out.data(), whole.data() + (offset - start), out.size());
    return 0;
  }

 private:
  ByteSource& source_;
  std::uint32_t alignment_;
};

std::string ReadError(int error) { return "cannot read the volume: " + ErrorText(error); }

// A non-resident stream's clusters, VCN after VCN.
struct MappedRun {
  std::uint64_t vcn = 0;
  std::uint64_t lcn = 0;
  std::uint64_t length = 0;
};

class RunMap {
 public:
  RunMap(std::uint32_t cluster_size) : cluster_size_(cluster_size) {}

  // Appends an extent's runs; it must start where the map ends.
  bool Append(const NonResidentExtent& extent, std::uint64_t max_clusters, std::string& error) {
    if (extent.first_vcn != end_vcn_) {
      error = "the file table's extents do not follow each other";
      return false;
    }
    std::vector<Run> runs;
    if (!ParseRunList(extent.runs, max_clusters, runs, error)) return false;
    std::uint64_t vcn = end_vcn_;
    for (const Run& run : runs) {
      if (run.sparse) {
        error = "the file table has a hole";
        return false;
      }
      runs_.push_back({vcn, run.lcn, run.length});
      vcn += run.length;
    }
    if (vcn != extent.last_vcn + 1) {
      error = "the file table's runs do not cover their extent";
      return false;
    }
    end_vcn_ = vcn;
    return true;
  }

  std::uint64_t Bytes() const { return end_vcn_ * cluster_size_; }

  // Reads `out` from byte `offset` of the stream, run by run.
  int Read(VolumeReader& reader, std::uint64_t offset, std::span<std::uint8_t> out) const {
    while (!out.empty()) {
      const std::uint64_t vcn = offset / cluster_size_;
      const auto run =
          std::upper_bound(runs_.begin(), runs_.end(), vcn,
                           [](std::uint64_t v, const MappedRun& r) { return v < r.vcn; });
      if (run == runs_.begin() || vcn >= end_vcn_) return EIO;
      const MappedRun& r = *(run - 1);
      const std::uint64_t in_run = offset - r.vcn * cluster_size_;
      const std::uint64_t left = r.length * cluster_size_ - in_run;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, out.size()));
      if (const int error = reader.Read(r.lcn * cluster_size_ + in_run, out.first(n)); error != 0)
        return error;
      offset += n;
      out = out.subspan(n);
    }
    return 0;
  }

 private:
  std::uint32_t cluster_size_;
  std::vector<MappedRun> runs_;
  std::uint64_t end_vcn_ = 0;
};

// Puts a record's UTF-16 name in UTF-8 as the Windows listing gives it: a lone surrogate keeps
// its own three bytes.
void NameToUtf8(Bytes name, std::string& out) {
  out.clear();
  const std::size_t units = name.size() / 2;
  const auto unit = [&name](std::size_t i) -> char32_t {
    return name[2 * i] | (name[2 * i + 1] << 8);
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t u = unit(i);
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
               unit(i + 1) <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(++i) - 0xDC00));
    } else {
      AppendUtf8(out, u);
    }
  }
}

}  // namespace

// Turns file records into the compact index, then links folders to their names.
class MftBuilder {
 public:
  MftBuilder(MftIndex& index, std::uint64_t serial, std::uint64_t records, std::uint64_t clusters)
      : index_(index), clusters_(clusters) {
    index_.serial_ = serial;
    index_.entries_.assign(records + 1, MftEntry{});
    index_.links_.clear();
    index_.links_.reserve(records);
  }

  bool Add(std::uint64_t number, const FileRecord& record, std::string& error) {
    if (!record.in_use) return true;
    const std::uint64_t target =
        record.base_reference == 0 ? number : RecordNumberOf(record.base_reference);
    if (target >= Records()) return Fail(error, number, "its base record is outside the table");
    MftEntry& entry = index_.entries_[target];
    if (record.base_reference == 0) {
      entry.flags |= MftEntry::kInUse;
      if (record.directory) entry.flags |= MftEntry::kDirectory;
      entry.sequence = record.sequence;
    } else {
      extensions_.push_back({number, target, SequenceOf(record.base_reference)});
    }
    if (record.has_standard_information) {
      if ((record.file_attributes & (kFileAttributeHidden | kFileAttributeSystem)) != 0)
        entry.flags |= MftEntry::kHidden;
      if ((record.file_attributes & kFileAttributeReparsePoint) != 0)
        entry.flags |= MftEntry::kReparse;
    }
    if (record.has_data_lengths) {
      entry.size = record.data_size;
      entry.allocated = record.allocated_size;
    }
    // The runs are not needed, but broken ones mean a damaged record.
    for (const NonResidentExtent& extent : record.data_extents) {
      runs_.clear();
      if (!ParseRunList(extent.runs, clusters_, runs_, error)) {
        error = RecordError(number, error);
        return false;
      }
    }
    if (record.has_reparse_point && !TakeReparse(target, record, error)) {
      error = RecordError(number, error);
      return false;
    }
    for (const FileNameLink& link : record.links) {
      if (link.name_space == NameSpace::kDos) continue;
      const std::uint64_t parent = RecordNumberOf(link.parent_reference);
      if (parent >= Records()) return Fail(error, number, "a name's folder is outside the table");
      NameToUtf8(link.name, name_);
      MftLink kept{static_cast<std::uint32_t>(parent), static_cast<std::uint32_t>(target), 0,
                   static_cast<std::uint16_t>(name_.size()), SequenceOf(link.parent_reference)};
      if (!index_.names_.Add(name_, kept.name_offset)) return Fail(error, number, "too many names");
      index_.links_.push_back(kept);
    }
    return true;
  }

  // False with an empty `error` when `between` stopped it.
  bool Finish(VolumeReader& reader, std::uint32_t cluster_size,
              const std::function<bool()>& between, std::string& error) {
    for (const Extension& extension : extensions_) {
      const MftEntry& base = index_.entries_[extension.base];
      if ((base.flags & MftEntry::kInUse) == 0 || base.sequence != extension.base_sequence)
        return Fail(error, extension.record, "an extension record of no file in use");
    }
    extensions_ = {};
    if (!ReadReparseTags(reader, cluster_size, error)) return false;
    const MftEntry& root = index_.entries_[kRootRecord];
    if (Records() <= kRootRecord || (root.flags & MftEntry::kInUse) == 0 ||
        (root.flags & MftEntry::kDirectory) == 0) {
      error = "the volume's root folder is missing";
      return false;
    }
    KeepValidLinks();
    return SortLinks(between);
  }

 private:
  struct Extension {
    std::uint64_t record;
    std::uint64_t base;
    std::uint16_t base_sequence;
  };
  struct PendingTag {
    std::uint64_t record;
    std::uint64_t lcn;
  };

  std::uint64_t Records() const { return index_.entries_.size() - 1; }

  static bool Fail(std::string& error, std::uint64_t record, std::string_view why) {
    error = RecordError(record, why);
    return false;
  }

  bool TakeReparse(std::uint64_t target, const FileRecord& record, std::string& error) {
    MftEntry& entry = index_.entries_[target];
    entry.flags |= MftEntry::kReparse;
    if (record.reparse_tag) {
      entry.flags |= MftEntry::kTagKnown;
      if ((*record.reparse_tag & kReparseTagNameSurrogate) != 0)
        entry.flags |= MftEntry::kNameSurrogate;
      return true;
    }
    if (!record.reparse_extent || record.reparse_extent->first_vcn != 0) return true;
    std::vector<Run> runs;
    if (!ParseRunList(record.reparse_extent->runs, clusters_, runs, error)) return false;
    // The tag is in the first bytes: a reparse point that starts with a hole has none.
    if (!runs.empty() && !runs.front().sparse) pending_tags_.push_back({target, runs.front().lcn});
    return true;
  }

  bool ReadReparseTags(VolumeReader& reader, std::uint32_t cluster_size, std::string& error) {
    std::vector<std::uint8_t> cluster(cluster_size);
    for (const PendingTag& pending : pending_tags_) {
      if (const int read_error = reader.Read(pending.lcn * cluster_size, cluster);
          read_error != 0) {
        error = ReadError(read_error);
        return false;
      }
      const std::uint32_t tag =
          cluster[0] | (cluster[1] << 8) | (cluster[2] << 16) | (std::uint32_t{cluster[3]} << 24);
      MftEntry& entry = index_.entries_[pending.record];
      entry.flags |= MftEntry::kTagKnown;
      if ((tag & kReparseTagNameSurrogate) != 0) entry.flags |= MftEntry::kNameSurrogate;
    }
    pending_tags_ = {};
    return true;
  }

  // A name counts when both its file and its folder are in use and the folder is the one the
  // name was written in. A folder has one name: more would make the tree a graph.
  void KeepValidLinks() {
    auto& entries = index_.entries_;
    std::size_t kept = 0;
    for (const MftLink& link : index_.links_) {
      MftEntry& child = entries[link.child];
      const MftEntry& parent = entries[link.parent];
      const bool valid = link.child >= kFirstUserRecord && link.child != link.parent &&
                         (child.flags & MftEntry::kInUse) != 0 &&
                         (parent.flags & MftEntry::kInUse) != 0 &&
                         (parent.flags & MftEntry::kDirectory) != 0 &&
                         (link.parent_sequence == 0 || link.parent_sequence == parent.sequence) &&
                         ((child.flags & MftEntry::kDirectory) == 0 || child.names == 0);
      if (!valid) continue;
      if (child.names != 0xFFFF) ++child.names;
      child.parent = link.parent;
      index_.links_[kept++] = link;
    }
    index_.links_.resize(kept);
    index_.links_.shrink_to_fit();
  }

  // Links by folder, counted into place, then each folder's names in code point order (which is
  // their UTF-8 byte order). `between` runs every so many names, so that a stop is heard while a
  // million of them are ordered; false leaves the order unfinished.
  bool SortLinks(const std::function<bool()>& between) {
    PlaceByFolder();
    auto& links = index_.links_;
    const auto& entries = index_.entries_;
    std::size_t since_pause = 0;
    for (std::uint32_t record = 0; record + 1 < entries.size(); ++record) {
      const std::uint32_t begin = entries[record].children_begin;
      const std::uint32_t end = entries[record + 1].children_begin;
      if (end - begin > 1) SortNames(std::span<MftLink>(links).subspan(begin, end - begin));
      since_pause += end - begin;
      if (since_pause >= kNamesBetweenPauses) {
        since_pause = 0;
        if (between && !between()) return false;
      }
    }
    return true;
  }

  // A stable bucket sort by folder: a folder's names keep the order of their records, which is
  // often already their name order (files made one after another), so that ordering them then
  // costs one look. Afterwards a record's children start at its children_begin and end at the
  // next record's.
  void PlaceByFolder() {
    auto& links = index_.links_;
    auto& entries = index_.entries_;
    for (MftEntry& entry : entries) entry.children_begin = 0;
    for (const MftLink& link : links) ++entries[link.parent].children_begin;
    std::uint32_t end = 0;
    for (MftEntry& entry : entries) {  // each record's end, for now
      end += entry.children_begin;
      entry.children_begin = end;
    }
    // Where each link goes: counted down from its folder's end, last link first, which leaves
    // every record's children_begin at its start.
    std::vector<std::uint32_t> place(links.size());
    for (std::size_t i = links.size(); i-- > 0;)
      place[i] = --entries[links[i].parent].children_begin;
    // Every link moved along its cycle of the permutation, in place.
    for (std::uint32_t i = 0; i < place.size(); ++i) {
      while (place[i] != i) {
        const std::uint32_t to = place[i];
        std::swap(links[i], links[to]);
        std::swap(place[i], place[to]);
      }
    }
  }

  // Names compared by their first eight bytes as one number first: most differ there.
  void SortNames(std::span<MftLink> folder) {
    keyed_.clear();
    for (const MftLink& link : folder) keyed_.push_back({PrefixOf(index_.Name(link)), link});
    const auto less = [this](const Keyed& a, const Keyed& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return index_.Name(a.link) < index_.Name(b.link);
    };
    if (!std::is_sorted(keyed_.begin(), keyed_.end(), less))
      std::sort(keyed_.begin(), keyed_.end(), less);
    for (std::size_t i = 0; i < folder.size(); ++i) folder[i] = keyed_[i].link;
  }

  static std::uint64_t PrefixOf(std::string_view name) {
    std::uint64_t prefix = 0;
    const std::size_t n = std::min<std::size_t>(8, name.size());
    for (std::size_t i = 0; i < 8; ++i)
      prefix = (prefix << 8) | (i < n ? static_cast<std::uint8_t>(name[i]) : 0);
    return prefix;
  }

  struct Keyed {
    std::uint64_t prefix;
    MftLink link;
  };
  static constexpr std::size_t kNamesBetweenPauses = 65536;

  MftIndex& index_;
  std::uint64_t clusters_;
  std::vector<Extension> extensions_;
  std::vector<PendingTag> pending_tags_;
  std::vector<Run> runs_;
  std::string name_;
  std::vector<Keyed> keyed_;  // one folder's names while they are ordered
};

namespace {

struct TableLayout {
  BootSector boot;
  std::uint64_t clusters = 0;
  std::uint64_t records = 0;  // within the initialized part
  std::uint64_t serial = 0;
};

bool ReadRecord(VolumeReader& reader, const RunMap& map, std::uint64_t number,
                std::uint32_t record_size, std::vector<std::uint8_t>& bytes, FileRecord& record,
                std::string& error) {
  bytes.resize(record_size);
  if (const int read_error = map.Read(reader, number * record_size, bytes); read_error != 0) {
    error = read_error == EIO && map.Bytes() < (number + 1) * record_size
                ? RecordError(number, "lies outside the file table's known part")
                : ReadError(read_error);
    return false;
  }
  if (!ApplyFixups(bytes, error) || !ParseFileRecord(bytes, record, error)) {
    error = RecordError(number, error);
    return false;
  }
  return true;
}

bool ReadAttributeList(VolumeReader& reader, const TableLayout& layout, const FileRecord& table,
                       std::vector<AttributeListEntry>& entries, std::string& error) {
  if (!table.attribute_list_extent) return ParseAttributeList(table.attribute_list, entries, error);
  RunMap map(layout.boot.cluster_size);
  if (!map.Append(*table.attribute_list_extent, layout.clusters, error)) return false;
  if (table.attribute_list_size > map.Bytes() || table.attribute_list_size > kMaxAttributeList) {
    error = "the file table's attribute list is longer than its runs";
    return false;
  }
  std::vector<std::uint8_t> bytes(table.attribute_list_size);
  if (const int read_error = map.Read(reader, 0, bytes); read_error != 0) {
    error = ReadError(read_error);
    return false;
  }
  return ParseAttributeList(bytes, entries, error);
}

// The table's own runs, from its record 0 and, for a fragmented table, its extension records,
// each of which lies in a part already mapped.
bool MapTable(VolumeReader& reader, TableLayout& layout, RunMap& map, std::string& error) {
  const BootSector& boot = layout.boot;
  // Record 0 sits at the table's first cluster, which the boot sector names.
  std::vector<std::uint8_t> bytes(boot.record_size);
  if (const int read_error = reader.Read(boot.mft_cluster * boot.cluster_size, bytes);
      read_error != 0) {
    error = ReadError(read_error);
    return false;
  }
  FileRecord table;
  if (!ApplyFixups(bytes, error) || !ParseFileRecord(bytes, table, error) || !table.in_use) {
    error = RecordError(0, error.empty() ? "the file table's own record is not in use" : error);
    return false;
  }
  std::vector<NonResidentExtent> extents = table.data_extents;
  std::vector<std::vector<std::uint8_t>> kept_bytes;  // the extents' run lists live in them
  std::uint64_t data_size = table.data_size;
  std::uint64_t initialized = table.initialized_size;
  if (!table.has_data_lengths || extents.empty() || extents.front().first_vcn != 0) {
    error = RecordError(0, "the file table has no data");
    return false;
  }
  std::vector<AttributeListEntry> list;
  if (table.has_attribute_list && !ReadAttributeList(reader, layout, table, list, error))
    return false;
  std::sort(extents.begin(), extents.end(),
            [](const auto& a, const auto& b) { return a.first_vcn < b.first_vcn; });
  for (const auto& extent : extents)
    if (!map.Append(extent, layout.clusters, error)) return false;
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.first_vcn < b.first_vcn; });
  std::vector<std::uint64_t> done;
  for (const AttributeListEntry& entry : list) {
    const std::uint64_t number = RecordNumberOf(entry.record_reference);
    if (entry.type != kAttributeData || entry.named || number == 0 ||
        std::find(done.begin(), done.end(), number) != done.end())
      continue;
    done.push_back(number);
    kept_bytes.emplace_back();
    FileRecord extension;
    if (!ReadRecord(reader, map, number, boot.record_size, kept_bytes.back(), extension, error))
      return false;
    if (!extension.in_use || RecordNumberOf(extension.base_reference) != 0) {
      error = RecordError(number, "is no extension of the file table");
      return false;
    }
    for (const auto& extent : extension.data_extents)
      if (!map.Append(extent, layout.clusters, error)) return false;
  }
  if (initialized > data_size || data_size > map.Bytes()) {
    error = "the file table is longer than its runs";
    return false;
  }
  layout.records = initialized / boot.record_size;
  if (layout.records <= kRootRecord || layout.records >= 0xFFFFFFFFu) {
    error = "the file table's length is invalid";
    return false;
  }
  // Memory follows the table's length: its last record must be there before any is kept.
  std::vector<std::uint8_t> last(boot.record_size);
  if (const int read_error = map.Read(reader, (layout.records - 1) * boot.record_size, last);
      read_error != 0) {
    error = ReadError(read_error);
    return false;
  }
  return true;
}

// The table's chunks in order, read by a thread of their own a few chunks ahead of the parsing,
// so that the copy out of the system's cache (or the disk) and the parsing overlap. Where the
// system makes no thread, the parsing thread reads each chunk itself when it asks for it.
class ChunkReader {
 public:
  ChunkReader(const RunMap& map, VolumeReader& reader, std::uint64_t total, std::size_t chunk)
      : map_(map), reader_(reader), total_(total), chunk_(chunk) {
    for (auto& slot : slots_) {
      slot.buffer = std::make_unique<AlignedBuffer>(chunk);
      if (!slot.buffer->ok()) return;
    }
    ok_ = true;
    threaded_ = thread_.Start([this] { ReadAhead(); });
  }
  ~ChunkReader() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.Join();
  }
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  bool ok() const { return ok_; }

  // The next chunk, or the error number of its read.
  int Next(std::span<std::uint8_t>& out) {
    Slot& slot = slots_[taken_ % kSlots];
    if (!threaded_) {
      slot.error = ReadChunk(taken_, slot);
    } else {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return filled_ > taken_; });
    }
    out = slot.buffer->span(slot.size);
    return slot.error;
  }
  // Hands the chunk Next gave back to the reading thread.
  void Release() {
    ++taken_;
    if (!threaded_) return;
    {
      std::lock_guard lock(mutex_);
      released_ = taken_;
    }
    changed_.notify_all();
  }

 private:
  static constexpr std::size_t kSlots = 4;
  struct Slot {
    std::unique_ptr<AlignedBuffer> buffer;
    std::size_t size = 0;
    int error = 0;
  };

  int ReadChunk(std::uint64_t index, Slot& slot) {
    const std::uint64_t offset = index * chunk_;
    slot.size = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_, total_ - offset));
    return map_.Read(reader_, offset, slot.buffer->span(slot.size));
  }

  void ReadAhead() {
    const std::uint64_t count = (total_ + chunk_ - 1) / chunk_;
    for (std::uint64_t index = 0; index < count; ++index) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || index - released_ < kSlots; });
        if (stop_) return;
      }
      // The slot is this thread's until filled_ passes it.
      Slot& slot = slots_[index % kSlots];
      slot.error = ReadChunk(index, slot);
      {
        std::lock_guard lock(mutex_);
        filled_ = index + 1;
      }
      changed_.notify_all();
      if (slot.error != 0) return;
    }
  }

  const RunMap& map_;
  VolumeReader& reader_;
  const std::uint64_t total_;
  const std::size_t chunk_;
  // A slot is written by the reading thread from when released_ frees it until filled_ passes
  // it, and read by the parsing thread from then until it releases it.
  std::array<Slot, kSlots> slots_;
  bool ok_ = false;
  bool threaded_ = false;
  std::uint64_t taken_ = 0;  // the parsing thread's own
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t filled_ = 0;    // under mutex_: written by the reading thread
  std::uint64_t released_ = 0;  // under mutex_: written by the parsing thread
  bool stop_ = false;           // under mutex_: written by the parsing thread
  WorkerThread thread_;         // last: joined before the rest goes
};

bool TakeRecord(std::uint64_t number, std::span<std::uint8_t> bytes, FileRecord& record,
                MftBuilder& builder, std::string& error) {
  static constexpr std::uint8_t kZero[4] = {0, 0, 0, 0};
  if (std::memcmp(bytes.data(), kZero, 4) == 0) return true;  // never used
  if (std::memcmp(bytes.data(), "BAAD", 4) == 0) {
    error = RecordError(number, "marked bad");
    return false;
  }
  if (std::memcmp(bytes.data(), "FILE", 4) != 0) {
    error = RecordError(number, "has no FILE signature");
    return false;
  }
  // The flags lie in the first sector: a free record is skipped before its fixups are checked.
  if ((bytes[0x16] & 1) == 0) return true;
  if (!ApplyFixups(bytes, error) || !ParseFileRecord(bytes, record, error)) {
    error = RecordError(number, error);
    return false;
  }
  return builder.Add(number, record, error);
}

MftReadOutcome ReadTable(ByteSource& source, const MftProgress& progress, MftIndex& out) {
  const auto failed = [](std::string why) {
    return MftReadOutcome{MftReadStatus::kFailed, std::move(why)};
  };
  VolumeReader reader(source);
  TableLayout layout;
  std::string error;
  {
    std::vector<std::uint8_t> sector(std::max<std::uint32_t>(512, source.Alignment()));
    if (const int read_error = reader.Read(0, sector); read_error != 0)
      return failed(ReadError(read_error));
    const auto boot = ParseBootSector(sector, error);
    if (!boot) return failed(error);
    layout.boot = *boot;
    layout.clusters = boot->total_sectors / (boot->cluster_size / boot->bytes_per_sector);
  }
  RunMap map(layout.boot.cluster_size);
  if (!MapTable(reader, layout, map, error)) return failed(error);

  const std::uint32_t record_size = layout.boot.record_size;
  const std::uint64_t total = layout.records * record_size;
  out = MftIndex{};
  MftBuilder builder(out, layout.boot.serial, layout.records, layout.clusters);
  const std::size_t chunk_size =
      std::max<std::size_t>(source.Alignment() > 1 ? kVolumeChunk : kCachedChunk, record_size);
  {
    ChunkReader chunks(map, reader, total, chunk_size);
    if (!chunks.ok()) return failed("out of memory");
    FileRecord record;
    for (std::uint64_t done = 0; done < total;) {
      std::span<std::uint8_t> chunk;
      if (const int read_error = chunks.Next(chunk); read_error != 0)
        return failed(ReadError(read_error));
      for (std::size_t at = 0; at < chunk.size(); at += record_size) {
        if (!TakeRecord((done + at) / record_size, chunk.subspan(at, record_size), record, builder,
                        error))
          return failed(error);
      }
      done += chunk.size();
      chunks.Release();
      if (progress && !progress(done, total)) return {MftReadStatus::kStopped, {}};
    }
  }
  const auto between = [&progress, total] { return !progress || progress(total, total); };
  if (!builder.Finish(reader, layout.boot.cluster_size, between, error)) {
    if (error.empty()) return {MftReadStatus::kStopped, {}};
    return failed(error);
  }
  return {};
}

}  // namespace

MftReadOutcome ReadMasterFileTable(ByteSource& source, const MftProgress& progress, MftIndex& out) {
  try {
    return ReadTable(source, progress, out);
  } catch (const std::bad_alloc&) {
    out = MftIndex{};
    return {MftReadStatus::kFailed, "out of memory"};
  }
}

}  // namespace kestrum
