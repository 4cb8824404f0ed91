// The NTFS structures read from a volume that may be damaged: boot sectors, file records with
// their update sequence, run lists and attribute lists. Whatever the bytes, parsing ends, every
// span it gives lies inside the input, and every run on disk lies inside the volume.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "scan/ntfs/ntfs_format.h"

using kestrum::fuzz::Require;
namespace ntfs = kestrum::ntfs;

namespace {

bool Inside(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
  // An empty span counts as inside whatever its pointer holds.
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void CheckRuns(std::span<const std::uint8_t> bytes, std::uint64_t max_clusters) {
  std::vector<ntfs::Run> runs;
  std::string error;
  if (!ntfs::ParseRunList(bytes, max_clusters, runs, error)) {
    Require(!error.empty(), "a rejected run list says why");
    return;
  }
  for (const ntfs::Run& run : runs) {
    Require(run.length > 0, "no run is empty");
    // The bound is written as lcn <= max - length so that lcn + length cannot wrap; length <= max
    // is tested first so the subtraction cannot wrap either.
    Require(run.sparse || (run.length <= max_clusters && run.lcn <= max_clusters - run.length),
            "every run on disk lies inside the volume");
  }
}

void CheckRecord(std::span<const std::uint8_t> data, std::size_t size) {
  std::vector<std::uint8_t> record(size, 0);
  // The input is cut or zero-padded to exactly the record size.
  std::memcpy(record.data(), data.data(), std::min(size, data.size()));
  std::string error;
  // A record whose update sequence does not check out is dropped without any property being
  // checked.
  if (!ntfs::ApplyFixups(record, error)) return;
  ntfs::FileRecord parsed;
  const std::span<const std::uint8_t> whole(record);
  if (!ntfs::ParseFileRecord(whole, parsed, error)) {
    Require(!error.empty(), "a rejected record says why");
    return;
  }
  for (const auto& link : parsed.links) {
    Require(Inside(link.name, whole) && !link.name.empty() && link.name.size() % 2 == 0,
            "a name lies inside its record, whole UTF-16 units");
  }
  for (const auto& extent : parsed.data_extents) {
    Require(Inside(extent.runs, whole), "a run list lies inside its record");
    // Run lists taken from records are checked against a volume of 2^20 clusters.
    CheckRuns(extent.runs, 1u << 20);
  }
  Require(Inside(parsed.attribute_list, whole), "an attribute list lies inside its record");
  std::vector<ntfs::AttributeListEntry> entries;
  if (ntfs::ParseAttributeList(parsed.attribute_list, entries, error))
    Require(entries.size() <= parsed.attribute_list.size() / 0x1A, "entries take 26 bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the structure, the second sets a size, and at least one byte is left to
  // parse.
  if (size < 3) return 0;
  const std::span<const std::uint8_t> rest(data + 2, size - 2);
  switch (data[0] % 3) {
    case 0: {
      std::string error;
      const auto boot = ntfs::ParseBootSector(rest, error);
      if (boot) {
        Require(boot->cluster_size >= 256 && boot->record_size >= 512 && boot->record_size <= 65536,
                "sizes are within what NTFS allows");
      } else {
        Require(!error.empty(), "a rejected boot sector says why");
      }
      break;
    }
    case 1:
      // The volume size is data[1] shifted by data[1] % 40. For example, 41 gives 41 << 1 = 82
      // clusters, and 0 gives a volume of none.
      CheckRuns(rest, std::uint64_t{data[1]} << (data[1] % 40));
      break;
    default:
      // Records are 1024, 2048 or 4096 bytes.
      CheckRecord(rest, std::size_t{1024} << (data[1] % 3));
      break;
  }
  return 0;
}
