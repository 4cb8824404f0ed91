#pragma once

// The on-disk structures of an NTFS volume that the Master File Table reader needs, parsed from
// bytes with every length and offset checked: a damaged volume gives an error text, never a read
// outside the buffer.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrum::ntfs {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::uint32_t kRootRecord = 5;
// Records 0 to 15 are the volume's own files; no folder lists them.
inline constexpr std::uint32_t kFirstUserRecord = 16;

inline constexpr std::uint32_t kAttributeStandardInformation = 0x10;
inline constexpr std::uint32_t kAttributeList = 0x20;
inline constexpr std::uint32_t kAttributeFileName = 0x30;
inline constexpr std::uint32_t kAttributeData = 0x80;
inline constexpr std::uint32_t kAttributeReparsePoint = 0xC0;
inline constexpr std::uint32_t kAttributeEnd = 0xFFFFFFFF;

inline constexpr std::uint32_t kFileAttributeHidden = 0x2;
inline constexpr std::uint32_t kFileAttributeSystem = 0x4;
inline constexpr std::uint32_t kFileAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t kReparseTagNameSurrogate = 0x20000000;

enum class NameSpace : std::uint8_t { kPosix = 0, kWin32 = 1, kDos = 2, kWin32AndDos = 3 };

struct BootSector {
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t cluster_size = 0;
  std::uint32_t record_size = 0;
  std::uint64_t total_sectors = 0;
  std::uint64_t mft_cluster = 0;
  std::uint64_t serial = 0;
};

// The first sector of the volume; `error` says why it is no NTFS boot sector.
std::optional<BootSector> ParseBootSector(Bytes sector, std::string& error);

// Puts back the last two bytes of every 512-byte stride of a multi-sector record (a file record)
// from its update sequence array; false when a stride does not hold the sequence number (a write
// torn half-way) or the array does not fit.
bool ApplyFixups(std::span<std::uint8_t> record, std::string& error);

// One extent of a non-resident attribute: `length` clusters from `lcn`, none on disk if sparse.
struct Run {
  std::uint64_t lcn = 0;
  std::uint64_t length = 0;
  bool sparse = false;
};

// Decodes a run list, appending to `out`; every run on disk lies within `max_clusters`.
bool ParseRunList(Bytes runs, std::uint64_t max_clusters, std::vector<Run>& out,
                  std::string& error);

struct FileNameLink {
  std::uint64_t parent_reference = 0;  // record number in the low 48 bits, sequence above
  NameSpace name_space = NameSpace::kPosix;
  std::span<const std::uint8_t> name;  // UTF-16LE, two bytes a unit
};

struct NonResidentExtent {
  std::uint64_t first_vcn = 0;
  std::uint64_t last_vcn = 0;
  Bytes runs;
};

// What one file record says about its file; extension records carry parts of their base's.
struct FileRecord {
  std::uint16_t sequence = 0;
  std::uint16_t link_count = 0;
  bool in_use = false;
  bool directory = false;
  std::uint64_t base_reference = 0;  // 0 for a base record

  bool has_standard_information = false;
  std::uint32_t file_attributes = 0;

  std::vector<FileNameLink> links;

  // The unnamed data stream. Its lengths are known from the extent that starts at VCN 0.
  bool has_data_lengths = false;
  std::uint64_t data_size = 0;
  std::uint64_t allocated_size = 0;
  std::uint64_t initialized_size = 0;
  std::vector<NonResidentExtent> data_extents;  // of a non-resident unnamed stream

  bool has_reparse_point = false;
  std::optional<std::uint32_t> reparse_tag;  // unknown while the data is not resident
  std::optional<NonResidentExtent> reparse_extent;

  bool has_attribute_list = false;
  Bytes attribute_list;  // when resident
  std::optional<NonResidentExtent> attribute_list_extent;
  std::uint64_t attribute_list_size = 0;
};

// Parses a record whose fixups are applied. Records that are not in use give only their header.
bool ParseFileRecord(Bytes record, FileRecord& out, std::string& error);

struct AttributeListEntry {
  std::uint32_t type = 0;
  bool named = false;
  std::uint64_t first_vcn = 0;
  std::uint64_t record_reference = 0;
};

bool ParseAttributeList(Bytes list, std::vector<AttributeListEntry>& out, std::string& error);

inline std::uint64_t RecordNumberOf(std::uint64_t reference) {
  return reference & 0xFFFFFFFFFFFFULL;
}
inline std::uint16_t SequenceOf(std::uint64_t reference) {
  return static_cast<std::uint16_t>(reference >> 48);
}

}  // namespace kestrum::ntfs
