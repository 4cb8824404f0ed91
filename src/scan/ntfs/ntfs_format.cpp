/*
 * Decodes raw NTFS on-disk structures, namely the boot sector, update-sequence fixups, data run
 * lists, file records with their attributes, and attribute lists. Every value is read
 * little-endian through the U8–U64 helpers, and each failure is reported by returning false or
 * nullopt with a message in `error`. A record buffer must go through ApplyFixups before
 * ParseFileRecord, which walks the attribute headers and passes each one through TakeAttribute
 * into the FileRecord. Non-resident extents keep their run bytes unparsed until ParseRunList turns
 * them into cluster runs. Names, values and runs are spans into the caller's buffer, so that
 * buffer must outlive the results.
 */
#include "scan/ntfs/ntfs_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kestrum::ntfs {
namespace {

// Update-sequence fixups protect the last two bytes of every 512-byte stride of a record.
constexpr std::size_t kFixupStride = 512;
constexpr std::uint16_t kRecordInUse = 0x1;
constexpr std::uint16_t kRecordIsDirectory = 0x2;
constexpr std::uint16_t kAttributeCompressed = 0x1;
constexpr std::uint16_t kAttributeSparse = 0x8000;
// 2 MiB, the largest cluster size accepted.
constexpr std::uint32_t kMaxClusterSize = 2u << 20;
constexpr std::uint64_t kMaxVcn = std::uint64_t{1} << 42;  // 2^63 bytes of 2 MiB clusters

// These helpers do no bounds checks, so each caller first checks that the bytes exist.
std::uint8_t U8(Bytes b, std::size_t at) { return b[at]; }
std::uint16_t U16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t U32(Bytes b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{b[at + i]} << (8 * i);
  return v;
}
std::uint64_t U64(Bytes b, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v |= std::uint64_t{b[at + i]} << (8 * i);
  return v;
}

// Zero is rejected, so a zero sector size, cluster size or record size fails validation.
bool IsPowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

bool Fail(std::string& error, const char* why) {
  error = why;
  return false;
}

// Bytes of `b` from `at`, `length` long, when they lie inside it.
bool Slice(Bytes b, std::size_t at, std::size_t length, Bytes& out) {
  // Written as a subtraction so that at + length cannot overflow.
  if (at > b.size() || length > b.size() - at) return false;
  out = b.subspan(at, length);
  return true;
}

// `value` is filled only for resident attributes; `extent` and the sizes are filled only for
// non-resident ones.
struct AttributeHeader {
  std::uint32_t type = 0;
  bool non_resident = false;
  std::uint8_t name_length = 0;
  std::uint16_t flags = 0;
  Bytes value;  // resident
  NonResidentExtent extent;
  std::uint64_t allocated_size = 0;
  std::uint64_t data_size = 0;
  std::uint64_t initialized_size = 0;
  std::uint64_t compressed_size = 0;
  bool has_compressed_size = false;
};

bool ParseAttributeHeader(Bytes attribute, AttributeHeader& out, std::string& error) {
  out.type = U32(attribute, 0);
  out.non_resident = U8(attribute, 8) != 0;
  out.name_length = U8(attribute, 9);
  const std::uint16_t name_offset = U16(attribute, 0x0A);
  out.flags = U16(attribute, 0x0C);
  Bytes name;
  // The name is sliced only to check its bounds, in UTF-16 units of two bytes each, and is then
  // dropped. The caller guarantees at least 0x10 bytes.
  if (out.name_length != 0 && !Slice(attribute, name_offset, out.name_length * 2u, name))
    return Fail(error, "an attribute's name lies outside it");
  if (!out.non_resident) {
    if (attribute.size() < 0x18) return Fail(error, "a resident attribute is too short");
    // A resident value is U32 at 0x10 bytes long and starts at the U16 offset stored at 0x14.
    if (!Slice(attribute, U16(attribute, 0x14), U32(attribute, 0x10), out.value))
      return Fail(error, "an attribute's value lies outside it");
    return true;
  }
  if (attribute.size() < 0x40) return Fail(error, "a non-resident attribute is too short");
  out.extent.first_vcn = U64(attribute, 0x10);
  out.extent.last_vcn = U64(attribute, 0x18);
  const std::uint16_t runs_offset = U16(attribute, 0x20);
  // An offset below 0x40 would make the runs overlap the header just checked.
  if (runs_offset < 0x40 || runs_offset > attribute.size())
    return Fail(error, "an attribute's run list lies outside it");
  out.extent.runs = attribute.subspan(runs_offset);
  // An empty extent ends one VCN before it starts.
  if (out.extent.last_vcn + 1 < out.extent.first_vcn)
    return Fail(error, "an attribute's extent ends before it starts");
  out.allocated_size = U64(attribute, 0x28);
  out.data_size = U64(attribute, 0x30);
  out.initialized_size = U64(attribute, 0x38);
  // The compressed size is read only for compressed or sparse attributes whose runs start at 0x48
  // or later, leaving room for that field.
  if ((out.flags & (kAttributeCompressed | kAttributeSparse)) != 0 && runs_offset >= 0x48) {
    out.compressed_size = U64(attribute, 0x40);
    out.has_compressed_size = true;
  }
  return true;
}

bool TakeFileName(const AttributeHeader& a, FileRecord& out, std::string& error) {
  if (a.non_resident || a.value.size() < 0x42) return Fail(error, "a file name is malformed");
  const std::uint8_t units = U8(a.value, 0x40);
  const std::uint8_t name_space = U8(a.value, 0x41);
  Bytes name;
  // The length is in UTF-16 units, so 5 units means bytes 0x42 through 0x4B; name spaces 0 to 3
  // are accepted. The first 8 bytes are the parent reference.
  if (units == 0 || name_space > 3 || !Slice(a.value, 0x42, units * 2u, name))
    return Fail(error, "a file name is malformed");
  out.links.push_back({U64(a.value, 0), static_cast<NameSpace>(name_space), name});
  return true;
}

bool TakeUnnamedData(const AttributeHeader& a, FileRecord& out) {
  if (!a.non_resident) {
    out.has_data_lengths = true;
    out.data_size = a.value.size();
    out.initialized_size = a.value.size();
    out.allocated_size = 0;  // the bytes live inside the file record
    return true;
  }
  out.data_extents.push_back(a.extent);
  // Only the extent that starts at VCN 0 supplies the lengths; later extents contribute only their
  // runs.
  if (a.extent.first_vcn == 0) {
    out.has_data_lengths = true;
    out.data_size = a.data_size;
    out.initialized_size = a.initialized_size;
    // For compressed or sparse streams, the compressed size is reported as the allocated size.
    out.allocated_size = a.has_compressed_size ? a.compressed_size : a.allocated_size;
  }
  return true;
}

bool TakeAttribute(const AttributeHeader& a, FileRecord& out, std::string& error) {
  switch (a.type) {
    case kAttributeStandardInformation:
      if (a.non_resident || a.value.size() < 0x24)
        return Fail(error, "standard information is malformed");
      out.has_standard_information = true;
      out.file_attributes = U32(a.value, 0x20);
      return true;
    case kAttributeFileName:
      return TakeFileName(a, out, error);
    case kAttributeData:
      // Named streams take the `||` short-circuit and are skipped with success; only the unnamed
      // stream is recorded.
      return a.name_length != 0 || TakeUnnamedData(a, out);
    case kAttributeReparsePoint:
      out.has_reparse_point = true;
      if (a.non_resident) {
        out.reparse_extent = a.extent;
      } else if (a.value.size() >= 4) {
        out.reparse_tag = U32(a.value, 0);
      } else {
        return Fail(error, "a reparse point is malformed");
      }
      return true;
    case kAttributeList:
      out.has_attribute_list = true;
      if (a.non_resident) {
        out.attribute_list_extent = a.extent;
        out.attribute_list_size = a.data_size;
      } else {
        out.attribute_list = a.value;
        out.attribute_list_size = a.value.size();
      }
      return true;
    // Attribute types not handled above are accepted and ignored.
    default:
      return true;
  }
}

}  // namespace

std::optional<BootSector> ParseBootSector(Bytes sector, std::string& error) {
  if (sector.size() < 512 || std::memcmp(sector.data() + 3, "NTFS    ", 8) != 0) {
    error = "not an NTFS volume";
    return std::nullopt;
  }
  BootSector boot;
  boot.bytes_per_sector = U16(sector, 0x0B);
  const std::uint8_t sectors_per_cluster = U8(sector, 0x0D);
  // Above 128 the byte is a negative power of two, for clusters past 64 KiB.
  const std::uint64_t sectors = sectors_per_cluster <= 0x80 ? sectors_per_cluster
                                : 256 - sectors_per_cluster < 32
                                    ? std::uint64_t{1} << (256 - sectors_per_cluster)
                                    : 0;
  const std::uint64_t cluster_size = sectors * boot.bytes_per_sector;
  if (!IsPowerOfTwo(boot.bytes_per_sector) || boot.bytes_per_sector < 256 ||
      boot.bytes_per_sector > 4096 || !IsPowerOfTwo(cluster_size) ||
      cluster_size > kMaxClusterSize) {
    error = "the boot sector's sector or cluster size is invalid";
    return std::nullopt;
  }
  boot.cluster_size = static_cast<std::uint32_t>(cluster_size);
  const auto per_record = static_cast<std::int8_t>(U8(sector, 0x40));
  // A negative byte gives the size in bytes as a power of two, so -10 (0xF6) gives 1024. A
  // positive byte counts clusters, so 1 with 4096-byte clusters gives 4096.
  const std::uint64_t record_size = per_record < 0
                                        ? (per_record > -31 ? std::uint64_t{1} << -per_record : 0)
                                        : std::uint64_t(per_record) * boot.cluster_size;
  if (!IsPowerOfTwo(record_size) || record_size < 512 || record_size > 65536) {
    error = "the boot sector's file record size is invalid";
    return std::nullopt;
  }
  boot.record_size = static_cast<std::uint32_t>(record_size);
  boot.total_sectors = U64(sector, 0x28);
  boot.mft_cluster = U64(sector, 0x30);
  boot.serial = U64(sector, 0x48);
  // `sectors` is nonzero here because cluster_size passed IsPowerOfTwo.
  const std::uint64_t clusters = boot.total_sectors / sectors;
  if (boot.mft_cluster == 0 || boot.mft_cluster >= clusters) {
    error = "the boot sector puts the file table outside the volume";
    return std::nullopt;
  }
  return boot;
}

bool ApplyFixups(std::span<std::uint8_t> record, std::string& error) {
  const Bytes bytes(record);
  if (record.size() < kFixupStride || record.size() % kFixupStride != 0)
    return Fail(error, "a record's size is no multiple of 512");
  const std::uint16_t offset = U16(bytes, 4);
  const std::uint16_t count = U16(bytes, 6);
  // The array holds the sequence number plus one saved pair per stride, and it must end before the
  // first stride's protected bytes.
  if (count != record.size() / kFixupStride + 1 || offset % 2 != 0 ||
      std::size_t{offset} + 2u * count > kFixupStride - 2)
    return Fail(error, "a record's update sequence array is malformed");
  const std::uint16_t number = U16(bytes, offset);
  // For a 1024-byte record, count is 3: bytes 510–511 and 1022–1023 must equal the number and are
  // restored from offset+2 and offset+4. The record is changed in place, so a second call would
  // normally find the number gone and fail.
  for (std::size_t i = 1; i < count; ++i) {
    const std::size_t end = i * kFixupStride - 2;
    if (U16(bytes, end) != number) return Fail(error, "a record is torn (update sequence)");
    record[end] = record[offset + 2 * i];
    record[end + 1] = record[offset + 2 * i + 1];
  }
  return true;
}

// Each run starts with a header byte whose low nibble is the count of length bytes and whose high
// nibble is the count of offset bytes. The offset is a signed delta from the previous run's LCN,
// and a zero header ends the list. For example, 21 10 00 04 is 16 clusters at LCN 1024; a
// following 11 08 F0 is 8 clusters at 1024 - 16 = 1008. Runs are appended to `out`, which is not
// cleared.
bool ParseRunList(Bytes runs, std::uint64_t max_clusters, std::vector<Run>& out,
                  std::string& error) {
  std::int64_t lcn = 0;
  std::uint64_t total = 0;
  std::size_t pos = 0;
  while (pos < runs.size()) {
    const std::uint8_t header = runs[pos++];
    if (header == 0) return true;
    const unsigned length_bytes = header & 0xF;
    const unsigned offset_bytes = header >> 4;
    if (length_bytes == 0 || length_bytes > 8 || offset_bytes > 8 ||
        runs.size() - pos < length_bytes + offset_bytes)
      return Fail(error, "a run list is malformed");
    std::uint64_t length = 0;
    for (unsigned i = 0; i < length_bytes; ++i) length |= std::uint64_t{runs[pos++]} << (8 * i);
    std::uint64_t raw = 0;
    for (unsigned i = 0; i < offset_bytes; ++i) raw |= std::uint64_t{runs[pos++]} << (8 * i);
    // A sparse stream may be longer than the volume, never past what 64-bit offsets reach.
    if (length == 0 || length > kMaxVcn || total > kMaxVcn - length)
      return Fail(error, "a run list is too long");
    total += length;
    if (offset_bytes == 0) {
      // A run with no offset bytes is sparse: it has no LCN and leaves `lcn` unchanged for the
      // next delta.
      out.push_back({0, length, true});
      continue;
    }
    if (offset_bytes < 8 && (raw >> (8 * offset_bytes - 1)) != 0)
      raw |= ~std::uint64_t{0} << (8 * offset_bytes);  // sign-extend
    const auto delta = static_cast<std::int64_t>(raw);
    const auto limit = static_cast<std::int64_t>(std::min<std::uint64_t>(max_clusters, kMaxVcn));
    // The minimum int64 value is rejected because negating it would overflow; the other tests keep
    // lcn within [0, limit].
    if (delta == std::numeric_limits<std::int64_t>::min() || (delta > 0 && lcn > limit - delta) ||
        (delta < 0 && lcn < -delta))
      return Fail(error, "a run lies outside the volume");
    lcn += delta;
    // The whole run must end within max_clusters.
    if (length > max_clusters || static_cast<std::uint64_t>(lcn) > max_clusters - length)
      return Fail(error, "a run lies outside the volume");
    out.push_back({static_cast<std::uint64_t>(lcn), length, false});
  }
  // This is reached when the bytes run out before a zero header.
  return Fail(error, "a run list has no end");
}

bool ParseFileRecord(Bytes record, FileRecord& out, std::string& error) {
  // A record a file: the lists keep their room from one record to the next.
  std::vector<FileNameLink> links = std::move(out.links);
  std::vector<NonResidentExtent> extents = std::move(out.data_extents);
  links.clear();
  extents.clear();
  out = FileRecord{};
  out.links = std::move(links);
  out.data_extents = std::move(extents);
  // Only the FILE signature is checked here; the fixups must already have been applied.
  if (record.size() < 0x30 || std::memcmp(record.data(), "FILE", 4) != 0)
    return Fail(error, "a file record has no FILE signature");
  out.sequence = U16(record, 0x10);
  out.link_count = U16(record, 0x12);
  const std::uint16_t flags = U16(record, 0x16);
  out.in_use = (flags & kRecordInUse) != 0;
  out.directory = (flags & kRecordIsDirectory) != 0;
  out.base_reference = U64(record, 0x20);
  // A record that is not in use returns with only its header fields set and its lists empty.
  if (!out.in_use) return true;

  const std::uint32_t used = U32(record, 0x18);
  std::size_t pos = U16(record, 0x14);
  if (used > record.size() || pos < 0x2A || pos >= used)
    return Fail(error, "a file record's header is malformed");
  const Bytes body = record.first(used);
  // Four bytes are enough to recognise the end marker, but any other attribute needs a 0x10-byte
  // header, so a short tail falls through to the failure below.
  while (pos + 4 <= body.size()) {
    if (U32(body, pos) == kAttributeEnd) return true;
    if (body.size() - pos < 0x10) break;
    const std::uint32_t length = U32(body, pos + 4);
    Bytes attribute;
    if (length < 0x10 || !Slice(body, pos, length, attribute))
      return Fail(error, "an attribute lies outside its record");
    AttributeHeader header;
    if (!ParseAttributeHeader(attribute, header, error) || !TakeAttribute(header, out, error))
      return false;
    pos += length;
  }
  return Fail(error, "a file record has no end marker");
}

bool ParseAttributeList(Bytes list, std::vector<AttributeListEntry>& out, std::string& error) {
  std::size_t pos = 0;
  // Entries of at least 0x1A bytes are read until fewer than 0x1A bytes remain; a shorter tail is
  // ignored. A length below 0x1A is rejected, which also stops the loop from standing still.
  // Entries are appended to `out`.
  while (list.size() - pos >= 0x1A) {
    const std::uint16_t length = U16(list, pos + 4);
    if (length < 0x1A || length > list.size() - pos)
      return Fail(error, "an attribute list entry is malformed");
    out.push_back(
        {U32(list, pos), U8(list, pos + 6) != 0, U64(list, pos + 8), U64(list, pos + 0x10)});
    pos += length;
  }
  return true;
}

}  // namespace kestrum::ntfs
