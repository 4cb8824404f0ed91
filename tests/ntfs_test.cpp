// The NTFS structures parsed from hand-made bytes, and the whole reader over a volume that mkntfs
// makes (no mount needed) through sources that refuse unaligned reads or fail part-way.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "scan/ntfs/byte_source.h"
#include "scan/ntfs/mft_index.h"
#include "scan/ntfs/ntfs_file_system.h"
#include "scan/ntfs/ntfs_format.h"
#include "scan/root_path.h"
#include "scan/tally.h"
#include "scan/walk.h"
#include "scan/worker_thread.h"
#include "walk_hosts.h"

namespace kestrum {
namespace {

using Buffer = std::vector<std::uint8_t>;

// Little-endian writers, for example Put16(b, 0, 0x1234) stores 0x34 and then 0x12; the caller
// must leave room at `at`.
void Put16(Buffer& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Buffer& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(Buffer& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// In each run the header's low nibble gives the size of the length field and the high nibble that
// of the signed offset, which is relative to the previous run. In the first case, 0x21 reads a
// length of 0x10 and an offset of 0x0100, then 0x11 reads a length of 8 and an offset of 0xF0,
// which is -16, giving 0x100 - 0x10 = 0xF0. A zero offset size makes a sparse hole that takes no
// clusters.
TEST(NtfsRunList, DecodesOrRejects) {
  struct Case {
    const char* what;
    Buffer runs;
    bool ok;
    std::vector<ntfs::Run> expected;
  };
  const std::vector<Case> cases = {
      {"two runs, the second before the first",
       {0x21, 0x10, 0x00, 0x01, 0x11, 0x08, 0xF0, 0x00},
       true,
       {{0x100, 0x10, false}, {0xF0, 0x08, false}}},
      {"a hole between runs",
       {0x11, 0x04, 0x20, 0x01, 0x30, 0x11, 0x02, 0x01, 0x00},
       true,
       {{0x20, 4, false}, {0, 0x30, true}, {0x21, 2, false}}},
      {"a hole longer than the volume",
       {0x03, 0x00, 0x00, 0x10, 0x00},
       true,
       {{0, 0x100000, true}}},
      {"empty list", {0x00}, true, {}},
      {"no end", {0x11, 0x04, 0x20}, false, {}},
      {"no bytes at all", {}, false, {}},
      {"zero length", {0x11, 0x00, 0x20, 0x00}, false, {}},
      {"length field of nine bytes", {0x19, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, false, {}},
      {"fields past the end", {0x44, 0x01, 0x02}, false, {}},
      {"before the volume's start", {0x11, 0x04, 0xF0, 0x00}, false, {}},
      {"past the volume's end", {0x21, 0x04, 0xFF, 0x03, 0x00}, false, {}},
      {"a run longer than the volume", {0x21, 0x00, 0x10, 0x01, 0x00}, false, {}},
      {"offsets that overflow",
       {0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x81,
        0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00},
       false,
       {}},
  };
  for (const Case& c : cases) {
    std::vector<ntfs::Run> runs;
    std::string error;
    // 0x400 bounds the volume in clusters: a run at 0x3FF of 4 clusters would end at 0x403 and is
    // refused.
    EXPECT_EQ(ntfs::ParseRunList(c.runs, 0x400, runs, error), c.ok) << c.what << ": " << error;
    if (!c.ok) {
      // A refusal must always come with a reason.
      EXPECT_FALSE(error.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(runs.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].lcn, c.expected[i].lcn) << c.what << " run " << i;
      EXPECT_EQ(runs[i].length, c.expected[i].length) << c.what << " run " << i;
      EXPECT_EQ(runs[i].sparse, c.expected[i].sparse) << c.what << " run " << i;
    }
  }
}

// A record of `size` bytes whose update sequence array at 0x30 protects every 512-byte stride.
Buffer ProtectedRecord(std::size_t size) {
  Buffer record(size, 0);
  std::memcpy(record.data(), "FILE", 4);
  const std::uint16_t strides = static_cast<std::uint16_t>(size / 512);
  Put16(record, 4, 0x30);
  Put16(record, 6, strides + 1);
  Put16(record, 0x30, 0x0007);
  for (std::uint16_t i = 1; i <= strides; ++i) {
    Put16(record, 0x30 + 2 * i, static_cast<std::uint16_t>(0xA000 + i));  // the real bytes
    Put16(record, i * 512u - 2, 0x0007);
  }
  return record;
}

// Flipping a bit in a stride's last two bytes makes them differ from the sequence number. A count
// of 2 or 4 does not match a 1 KiB record's 3 entries, an array at 508 would run past byte 510,
// and an odd offset is refused.
TEST(NtfsFixups, RestoresOrRejects) {
  struct Case {
    const char* what;
    std::size_t size;
    std::function<void(Buffer&)> damage;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"1 KiB", 1024, [](Buffer&) {}, true},
      {"4 KiB", 4096, [](Buffer&) {}, true},
      {"torn in the last stride", 4096, [](Buffer& b) { b[4095] ^= 1; }, false},
      {"torn in the first stride", 1024, [](Buffer& b) { b[510] ^= 1; }, false},
      {"array too short", 1024, [](Buffer& b) { Put16(b, 6, 2); }, false},
      {"array too long", 1024, [](Buffer& b) { Put16(b, 6, 4); }, false},
      {"array past the first stride", 1024, [](Buffer& b) { Put16(b, 4, 508); }, false},
      {"array at an odd offset", 1024, [](Buffer& b) { Put16(b, 4, 0x31); }, false},
  };
  for (const Case& c : cases) {
    Buffer record = ProtectedRecord(c.size);
    c.damage(record);
    std::string error;
    EXPECT_EQ(ntfs::ApplyFixups(record, error), c.ok) << c.what << ": " << error;
    if (c.ok) {
      // After the fixups, each stride must end in its real bytes again, for example 0xA002 at 1022
      // in a 1 KiB record.
      for (std::size_t i = 1; i <= c.size / 512; ++i)
        EXPECT_EQ(record[i * 512 - 2] | (record[i * 512 - 1] << 8), 0xA000 + int(i)) << c.what;
    }
  }
  // 1000 bytes is not a whole number of 512-byte strides.
  Buffer odd(1000, 0);
  std::string error;
  EXPECT_FALSE(ntfs::ApplyFixups(odd, error));
}

// The sector size goes at 0x0B and sectors per cluster at 0x0D; the volume is 1 << 20 sectors, the
// table starts at cluster 4, and the record size at 0x40 is signed. A negative n there means 2^-n
// bytes, so -10 gives 1024, while a positive value counts clusters.
Buffer BootSector(std::uint16_t sector, std::uint8_t per_cluster, std::int8_t per_record) {
  Buffer boot(512, 0);
  std::memcpy(boot.data() + 3, "NTFS    ", 8);
  Put16(boot, 0x0B, sector);
  boot[0x0D] = per_cluster;
  Put64(boot, 0x28, 1 << 20);
  Put64(boot, 0x30, 4);
  boot[0x40] = static_cast<std::uint8_t>(per_record);
  return boot;
}

TEST(NtfsBootSector, SizesOrRejects) {
  struct Case {
    const char* what;
    Buffer boot;
    // A cluster size of 0 marks a boot sector that must be rejected.
    std::uint32_t cluster;  // 0: rejected
    std::uint32_t record;
  };
  Buffer not_ntfs = BootSector(512, 8, -10);
  not_ntfs[3] = 'X';
  Buffer table_outside = BootSector(512, 8, -10);
  Put64(table_outside, 0x30, 1 << 20);
  // 0xF4 as sectors per cluster is read as -12, that is 2^12 sectors of 512 bytes, or 2 MiB; 0xF3
  // would give 4 MiB and is refused. The moved table, 1 << 20 clusters of 4 KiB, lies past a
  // volume of 512 MiB.
  const std::vector<Case> cases = {
      {"4 KiB clusters, 1 KiB records", BootSector(512, 8, -10), 4096, 1024},
      {"512 B clusters, 1 KiB records", BootSector(512, 1, -10), 512, 1024},
      {"4 KiB sectors, a record a cluster", BootSector(4096, 1, 1), 4096, 4096},
      {"64 KiB clusters", BootSector(512, 128, -12), 65536, 4096},
      {"2 MiB clusters, written as a power", BootSector(512, 0xF4, -10), 2u << 20, 1024},
      {"clusters past 2 MiB", BootSector(512, 0xF3, -10), 0, 0},
      {"zero sectors a cluster", BootSector(512, 0, -10), 0, 0},
      {"sector of 500 bytes", BootSector(500, 8, -10), 0, 0},
      {"record of 128 bytes", BootSector(512, 8, -7), 0, 0},
      {"record of 3 clusters", BootSector(512, 8, 3), 0, 0},
      {"record of 2^100 bytes", BootSector(512, 8, -100), 0, 0},
      {"not NTFS", not_ntfs, 0, 0},
      {"table past the volume", table_outside, 0, 0},
      {"short sector", Buffer(100, 0), 0, 0},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto boot = ntfs::ParseBootSector(c.boot, error);
    ASSERT_EQ(boot.has_value(), c.cluster != 0) << c.what << ": " << error;
    if (!boot) continue;
    EXPECT_EQ(boot->cluster_size, c.cluster) << c.what;
    EXPECT_EQ(boot->record_size, c.record) << c.what;
  }
}

// A 1 KiB in-use record, fixups applied, with the attributes appended by the test.
struct RecordMaker {
  Buffer bytes = Buffer(1024, 0);
  std::size_t at = 0x38;

  RecordMaker() {
    std::memcpy(bytes.data(), "FILE", 4);
    Put16(bytes, 0x10, 3);     // sequence
    Put16(bytes, 0x14, 0x38);  // first attribute
    Put16(bytes, 0x16, 1);     // in use
    Put32(bytes, 0x1C, 1024);
  }
  // The length is rounded up to 8 bytes, so a 0x48-byte value takes (0x18 + 0x48 + 7) / 8 * 8 =
  // 0x60. The value starts 0x18 into the attribute and the attribute's start is returned.
  std::size_t Resident(std::uint32_t type, const Buffer& value) {
    const std::size_t start = at;
    const std::uint32_t length = static_cast<std::uint32_t>((0x18 + value.size() + 7) / 8 * 8);
    Put32(bytes, at, type);
    Put32(bytes, at + 4, length);
    Put32(bytes, at + 0x10, static_cast<std::uint32_t>(value.size()));
    Put16(bytes, at + 0x14, 0x18);
    std::copy(value.begin(), value.end(), bytes.begin() + static_cast<long>(at + 0x18));
    at += length;
    return start;
  }
  // The parent reference goes at 0, the length in UTF-16 units at 0x40 and the name space at 0x41,
  // with the name from 0x42, so "name" makes a value of 0x4A bytes.
  void FileName(std::uint64_t parent, std::uint8_t name_space, std::u16string name) {
    Buffer value(0x42 + 2 * name.size(), 0);
    Put64(value, 0, parent);
    value[0x40] = static_cast<std::uint8_t>(name.size());
    value[0x41] = name_space;
    for (std::size_t i = 0; i < name.size(); ++i) Put16(value, 0x42 + 2 * i, name[i]);
    Resident(ntfs::kAttributeFileName, value);
  }
  // Byte 8 marks the attribute non-resident; the run list starts at 0x40, and at 0x28, 0x30 and
  // 0x38 go the allocated, real and initialized sizes.
  void NonResidentData(std::uint64_t size, const Buffer& runs) {
    const std::uint32_t length = static_cast<std::uint32_t>((0x40 + runs.size() + 7) / 8 * 8);
    Put32(bytes, at, ntfs::kAttributeData);
    Put32(bytes, at + 4, length);
    bytes[at + 8] = 1;
    Put64(bytes, at + 0x18, 0);  // last VCN
    Put16(bytes, at + 0x20, 0x40);
    Put64(bytes, at + 0x28, 4096);
    Put64(bytes, at + 0x30, size);
    Put64(bytes, at + 0x38, size);
    std::copy(runs.begin(), runs.end(), bytes.begin() + static_cast<long>(at + 0x40));
    at += length;
  }
  // The used size covers the end marker's 8 bytes, so any attribute added after Done would lie
  // outside the record.
  Buffer Done() {
    Put32(bytes, at, ntfs::kAttributeEnd);
    Put32(bytes, 0x18, static_cast<std::uint32_t>(at + 8));
    return bytes;
  }
};

TEST(NtfsFileRecord, TakesNamesDataAndAttributes) {
  RecordMaker maker;
  Buffer info(0x48, 0);
  Put32(info, 0x20, ntfs::kFileAttributeHidden);
  maker.Resident(ntfs::kAttributeStandardInformation, info);
  // The reference holds sequence 5 in its top 16 bits and record 5 below them; name space 2 is
  // read as the DOS name and 1 as the long one.
  maker.FileName((std::uint64_t{5} << 48) | 5, 2, u"LONGNA~1.TXT");
  maker.FileName((std::uint64_t{5} << 48) | 5, 1, u"long name.txt");
  maker.NonResidentData(5000, {0x11, 0x02, 0x30, 0x00});
  const Buffer bytes = maker.Done();
  ntfs::FileRecord record;
  std::string error;
  ASSERT_TRUE(ntfs::ParseFileRecord(bytes, record, error)) << error;
  EXPECT_TRUE(record.in_use);
  EXPECT_EQ(record.sequence, 3);
  EXPECT_EQ(record.file_attributes, ntfs::kFileAttributeHidden);
  ASSERT_EQ(record.links.size(), 2u);
  EXPECT_EQ(record.links[0].name_space, ntfs::NameSpace::kDos);
  // Names are kept as UTF-16 bytes, so 13 characters give 26 bytes.
  EXPECT_EQ(record.links[1].name.size(), 2 * std::u16string(u"long name.txt").size());
  EXPECT_EQ(ntfs::RecordNumberOf(record.links[1].parent_reference), 5u);
  EXPECT_TRUE(record.has_data_lengths);
  EXPECT_EQ(record.data_size, 5000u);
}

TEST(NtfsFileRecord, RejectsWhatLiesOutside) {
  struct Case {
    const char* what;
    std::function<void(RecordMaker&, Buffer&)> damage;
  };
  // 0x38 is the only attribute, the file name; byte 0x38 + 0x18 + 0x40 is its name length, where
  // 200 characters would need 400 bytes in a value of 0x4A.
  const std::vector<Case> cases = {
      {"attribute longer than the record",
       [](RecordMaker&, Buffer& b) { Put32(b, 0x38 + 4, 0x10000); }},
      {"attribute length below a header", [](RecordMaker&, Buffer& b) { Put32(b, 0x38 + 4, 8); }},
      {"value past its attribute", [](RecordMaker&, Buffer& b) { Put32(b, 0x38 + 0x10, 0x400); }},
      {"name length past its value", [](RecordMaker&, Buffer& b) { b[0x38 + 0x18 + 0x40] = 200; }},
      {"unknown name space", [](RecordMaker&, Buffer& b) { b[0x38 + 0x18 + 0x41] = 9; }},
      {"no end marker",
       [](RecordMaker& m, Buffer& b) { Put32(b, 0x18, static_cast<std::uint32_t>(m.at)); }},
      {"used size past the record", [](RecordMaker&, Buffer& b) { Put32(b, 0x18, 2048); }},
      {"first attribute inside the header", [](RecordMaker&, Buffer& b) { Put16(b, 0x14, 8); }},
      {"no FILE signature", [](RecordMaker&, Buffer& b) { b[0] = 'X'; }},
  };
  for (const Case& c : cases) {
    RecordMaker maker;
    maker.FileName(5, 1, u"name");
    Buffer bytes = maker.Done();
    c.damage(maker, bytes);
    ntfs::FileRecord record;
    std::string error;
    EXPECT_FALSE(ntfs::ParseFileRecord(bytes, record, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// An image file in memory, the way a volume handle reads: whole sectors or nothing.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(Buffer bytes, std::uint32_t alignment = 1)
      : bytes_(std::move(bytes)), alignment_(alignment) {}
  // A read whose offset or size is not a multiple of the alignment is refused with EINVAL and
  // counted. With fail_from set, any read that ends past it gets EIO, and the bounds test is
  // written so that offset plus size cannot overflow.
  int ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    ++reads;
    if (offset % alignment_ != 0 || out.size() % alignment_ != 0) {
      ++refused;
      return EINVAL;
    }
    if (fail_from && offset + out.size() > *fail_from) return EIO;
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return EIO;
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return 0;
  }
  std::uint32_t Alignment() const override { return alignment_; }

  Buffer bytes_;
  std::uint32_t alignment_;
  std::optional<std::uint64_t> fail_from;
  int reads = 0;
  int refused = 0;
};

// A fresh volume from mkntfs, when this machine has it: formatting needs no mount and no root.
Buffer FreshVolume(const std::string& options) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("kestrum-ntfs-test-" + std::to_string(::getpid()) + ".img");
  { std::ofstream(path).close(); }
  std::filesystem::resize_file(path, 8 << 20);
  const std::string command =
      "mkntfs -F -Q -q " + options + " " + path.string() + " >/dev/null 2>&1";
  Buffer bytes;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove(path);
  return bytes;
}

std::vector<std::string> RootNames(const MftIndex& index) {
  std::vector<std::string> names;
  for (const MftLink& link : index.Children(ntfs::kRootRecord))
    names.emplace_back(index.Name(link));
  return names;
}

TEST(NtfsReader, ReadsAVolumeThroughWholeSectorsOnly) {
  // Three geometries: 512-byte sectors and clusters, 4 KiB sectors and clusters, and 64 KiB
  // clusters on 512-byte sectors.
  for (const char* options : {"-s 512 -c 512", "-s 4096 -c 4096", "-s 512 -c 65536"}) {
    const Buffer volume = FreshVolume(options);
    if (volume.empty()) GTEST_SKIP() << "mkntfs is not installed";
    MemorySource plain(volume);
    MftIndex from_plain;
    ASSERT_EQ(ReadMasterFileTable(plain, {}, from_plain).status, MftReadStatus::kDone) << options;
    const std::uint32_t sector = volume[0x0B] | (volume[0x0C] << 8);
    // The alignment is the sector size from bytes 0x0B and 0x0C, so no refused read means the
    // reader asks only for whole sectors.
    MemorySource strict(volume, sector);
    MftIndex from_strict;
    const auto outcome = ReadMasterFileTable(strict, {}, from_strict);
    ASSERT_EQ(outcome.status, MftReadStatus::kDone) << options << ": " << outcome.error;
    EXPECT_EQ(strict.refused, 0) << options;
    EXPECT_EQ(from_strict.RecordCount(), from_plain.RecordCount()) << options;
    // The volume's own files are no folder's names: an empty volume shows an empty root.
    EXPECT_EQ(RootNames(from_strict), std::vector<std::string>{}) << options;
    // A fresh volume still holds the table's reserved records even though no folder lists them.
    EXPECT_GE(from_strict.RecordCount(), 16u) << options;
  }
}

TEST(NtfsReader, FailsOnAReadErrorAndStopsWhenAsked) {
  const Buffer volume = FreshVolume("-s 512 -c 512");
  if (volume.empty()) GTEST_SKIP() << "mkntfs is not installed";
  MftIndex index;
  MemorySource failing(volume);
  // With 512-byte clusters, the cluster number at 0x30 times 512 is the table's byte offset;
  // failing 3000 bytes in lets the first records read and the later ones fail.
  const std::uint64_t table = 512 * (volume[0x30] | (volume[0x31] << 8));
  failing.fail_from = table + 3000;
  const auto failed = ReadMasterFileTable(failing, {}, index);
  EXPECT_EQ(failed.status, MftReadStatus::kFailed);
  EXPECT_NE(failed.error.find("cannot read the volume"), std::string::npos) << failed.error;

  MemorySource source(volume);
  int calls = 0;
  const auto stopped = ReadMasterFileTable(
      source,
      [&calls](std::uint64_t read, std::uint64_t total) {
        EXPECT_LE(read, total);
        // Returning false asks the reader to stop; ++calls < 1 is false at once, so exactly one
        // call is expected before kStopped.
        return ++calls < 1;
      },
      index);
  EXPECT_EQ(stopped.status, MftReadStatus::kStopped);
  EXPECT_EQ(calls, 1);

  std::uint64_t last = 0;
  std::uint64_t whole = 0;
  const auto done = ReadMasterFileTable(
      source,
      [&](std::uint64_t read, std::uint64_t total) {
        // Progress must rise strictly and end with the amount read equal to the total.
        EXPECT_GT(read, last);
        last = read;
        whole = total;
        return true;
      },
      index);
  EXPECT_EQ(done.status, MftReadStatus::kDone);
  EXPECT_EQ(last, whole);
}

// Every record's flags, lengths and names, to compare two reads of one volume by.
std::string Described(const MftIndex& index) {
  std::string text;
  for (std::uint32_t record = 0; record < index.RecordCount(); ++record) {
    const MftEntry& entry = index.Entry(record);
    text += std::to_string(record) + " " + std::to_string(entry.flags) + " " +
            std::to_string(entry.size) + " " + std::to_string(entry.allocated) + ":";
    for (const MftLink& link : index.Children(record)) text += " " + std::string(index.Name(link));
    text += "\n";
  }
  return text;
}

// In a child as an unprivileged user, whose process limit holds: no thread can be made, so the
// parsing thread reads each chunk itself. 0 when it reads what `whole` holds and stops and fails
// as the threaded read does.
int ReadWithoutThreads(const Buffer& volume, const std::string& whole) {
  // Return codes 3 to 9 name the step that failed. Root is not held to RLIMIT_NPROC, so the child
  // leaves root first, changing the group before the user while it still may.
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
  const rlimit one{1, 1};
  if (::setrlimit(RLIMIT_NPROC, &one) != 0) return 4;
  // If a thread can still start, the limit has no effect and the test would prove nothing.
  if (WorkerThread probe; probe.Start([] {})) return 5;  // the limit would test nothing
  MemorySource source(volume);
  MftIndex index;
  if (ReadMasterFileTable(source, {}, index).status != MftReadStatus::kDone) return 6;
  if (Described(index) != whole) return 7;
  const auto stop_at_once = [](std::uint64_t, std::uint64_t) { return false; };
  if (ReadMasterFileTable(source, stop_at_once, index).status != MftReadStatus::kStopped) return 8;
  source.fail_from = 512 * (volume[0x30] | (volume[0x31] << 8)) + 3000;
  const auto failed = ReadMasterFileTable(source, {}, index);
  if (failed.status != MftReadStatus::kFailed ||
      failed.error.find("cannot read the volume") == std::string::npos)
    return 9;
  return 0;
}

TEST(NtfsReader, ReadsTheSameWhereNoThreadCanBeMade) {
  const Buffer volume = FreshVolume("-s 512 -c 512");
  if (volume.empty()) GTEST_SKIP() << "mkntfs is not installed";
  MemorySource source(volume);
  MftIndex index;
  ASSERT_EQ(ReadMasterFileTable(source, {}, index).status, MftReadStatus::kDone);
  const std::string whole = Described(index);
  // EXPECT_EXIT runs this in a death-test child, so the lowered user and process limit never reach
  // the test process; _Exit skips its destructors.
  EXPECT_EXIT(std::_Exit(ReadWithoutThreads(volume, whole)), ::testing::ExitedWithCode(0), "");
}

TEST(NtfsFileSystem, WalksAnEmptyVolumeAndOpensPathsWithEitherSeparator) {
  const Buffer volume = FreshVolume("-s 512 -c 4096");
  if (volume.empty()) GTEST_SKIP() << "mkntfs is not installed";
  MemorySource source(volume);
  MftIndex index;
  ASSERT_EQ(ReadMasterFileTable(source, {}, index).status, MftReadStatus::kDone);
  NtfsFileSystem fs(index);
  Tally tally;
  testing::RecordingHost host;
  {
    DirectoryWalk walk(tally, fs, host);
    // The root is the whole volume's only directory, so exactly one directory and no files are
    // counted.
    walk.ListFiles(RootPath{"/", NtfsShownRoot("/")});
  }
  EXPECT_EQ(tally.DirCount(), 1u);
  EXPECT_EQ(tally.FileCount(), 0u);
  EXPECT_TRUE(host.skipped.empty());
  DirHandle handle = kNoHandle;
  // The path `\.\` uses backslashes and a dot, and must still open the root.
  EXPECT_EQ(fs.OpenRoot("\\.\\", handle), 0);
  EXPECT_EQ(fs.OpenRoot("/$MFT", handle), ENOENT);  // no folder lists the volume's own files
  EXPECT_EQ(fs.OpenRoot("/missing/x", handle), ENOENT);
}

TEST(NtfsShownRoot, UsesThePlatformSeparator) {
  const std::string s(1, kPathSeparator);
  // The shown root always starts and ends with the separator, accepts either slash, drops empty
  // parts and ".", resolves "..", and never climbs above the root.
  EXPECT_EQ(NtfsShownRoot("/"), s);
  EXPECT_EQ(NtfsShownRoot(""), s);
  EXPECT_EQ(NtfsShownRoot("a\\b//c/"), s + "a" + s + "b" + s + "c" + s);
  EXPECT_EQ(NtfsShownRoot("a/./b/../c"), s + "a" + s + "c" + s);
  EXPECT_EQ(NtfsShownRoot("../.."), s);
}

}  // namespace
}  // namespace kestrum
