#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace kestrum {

// File systems that hold no user files: the walk does not enter them and the drive list does not
// offer them.
struct PseudoFileSystem {
  std::string_view type;  // as the mount table names it
  unsigned long magic;    // statfs's f_type; 0 where it shares another's (devtmpfs has tmpfs's)
};

inline constexpr std::array<PseudoFileSystem, 20> kPseudoFileSystems = {{
    {"proc", 0x9fa0},
    {"sysfs", 0x62656572},
    {"devtmpfs", 0},
    {"devpts", 0x1cd1},
    {"cgroup", 0x27e0eb},
    {"cgroup2", 0x63677270},
    {"debugfs", 0x64626720},
    {"tracefs", 0x74726163},
    {"securityfs", 0x73636673},
    {"pstore", 0x6165676c},
    {"bpf", 0xcafe4a11},
    {"configfs", 0x62656570},
    {"fusectl", 0x65735543},
    {"mqueue", 0x19800202},
    {"hugetlbfs", 0x958458f6},
    {"binfmt_misc", 0x42494e4d},
    {"autofs", 0x0187},
    {"nsfs", 0x6e736673},
    {"efivarfs", 0xde5e81e4},
    {"selinuxfs", 0xf97cff8c},
}};

// tmpfs's magic, which devtmpfs reports too: only the mount table tells them apart.
inline constexpr unsigned long kTmpfsMagic = 0x01021994;

inline bool IsPseudoFileSystemType(std::string_view type) {
  return std::any_of(kPseudoFileSystems.begin(), kPseudoFileSystems.end(),
                     [type](const PseudoFileSystem& fs) { return fs.type == type; });
}

inline bool IsPseudoFileSystemMagic(unsigned long magic) {
  return magic != 0 &&
         std::any_of(kPseudoFileSystems.begin(), kPseudoFileSystems.end(),
                     [magic](const PseudoFileSystem& fs) { return fs.magic == magic; });
}

}  // namespace kestrum
