#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/ntfs/byte_source.h"

namespace kestrum {

// One file of the volume, by record number, with its extension records merged in.
struct MftEntry {
  std::uint64_t size = 0;       // the unnamed data stream's length
  std::uint64_t allocated = 0;  // what the stream occupies on disk
  std::uint32_t children_begin = 0;
  std::uint32_t parent = 0;  // a directory's folder
  std::uint16_t sequence = 0;
  std::uint16_t names = 0;  // links in folders, DOS names not counted
  std::uint8_t flags = 0;

  static constexpr std::uint8_t kInUse = 0x1;
  static constexpr std::uint8_t kDirectory = 0x2;
  static constexpr std::uint8_t kHidden = 0x4;  // hidden or system
  static constexpr std::uint8_t kReparse = 0x8;
  static constexpr std::uint8_t kNameSurrogate = 0x10;  // a link, junction or mount point
  static constexpr std::uint8_t kTagKnown = 0x20;
};

// A name of a file in a folder.
struct MftLink {
  std::uint32_t parent = 0;
  std::uint32_t child = 0;
  std::uint32_t name_offset = 0;
  std::uint16_t name_length = 0;
  std::uint16_t parent_sequence = 0;
};

// Names in 1 MiB blocks: no name is ever moved, and growth never needs twice the memory.
class NameArena {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  // Keeps a name of at most 1 KiB; false past 4 GiB of names.
  bool Add(std::string_view name, std::uint32_t& offset);
  std::string_view At(std::uint32_t offset, std::uint16_t length) const {
    return {blocks_[offset / kBlock].get() + offset % kBlock, length};
  }
  std::size_t Bytes() const { return blocks_.size() * kBlock; }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = kBlock;  // of the last block
};

// The folders and files of a volume as its Master File Table describes them.
class MftIndex {
 public:
  std::uint64_t Serial() const { return serial_; }
  std::size_t RecordCount() const { return entries_.size(); }
  const MftEntry& Entry(std::uint32_t record) const { return entries_[record]; }
  // The names in folder `record`, in code point order of their UTF-8 names.
  std::span<const MftLink> Children(std::uint32_t record) const;
  std::string_view Name(const MftLink& link) const {
    return names_.At(link.name_offset, link.name_length);
  }
  // A symbolic link, junction or mount point: a name for a place elsewhere.
  bool LinksElsewhere(std::uint32_t record) const;
  // What the Windows listing shows: neither hidden nor system, nor a link to elsewhere.
  bool Listed(std::uint32_t record) const;
  std::optional<std::uint32_t> FindChild(std::uint32_t folder, std::string_view name) const;
  // Where in Children(folder) the name stands.
  std::optional<std::size_t> FindChildAt(std::uint32_t folder, std::string_view name) const;
  // Memory held, for the benchmark.
  std::size_t Bytes() const;

 private:
  friend class MftBuilder;
  std::uint64_t serial_ = 0;
  std::vector<MftEntry> entries_;  // one beyond the last record: the children's end
  std::vector<MftLink> links_;     // by folder, then name
  NameArena names_;
};

enum class MftReadStatus { kDone, kStopped, kFailed };

struct MftReadOutcome {
  MftReadStatus status = MftReadStatus::kDone;
  std::string error;  // what is inconsistent, when failed
};

// Called after every chunk of the table; false stops the read.
using MftProgress = std::function<bool(std::uint64_t bytes_read, std::uint64_t bytes_total)>;

// Reads the volume's Master File Table in one sequential pass. Anything inconsistent (a torn or
// bad record, a broken run list, a failed read) fails the whole read with a message.
MftReadOutcome ReadMasterFileTable(ByteSource& source, const MftProgress& progress, MftIndex& out);

}  // namespace kestrum
