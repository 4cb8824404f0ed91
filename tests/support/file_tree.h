#pragma once
// Files and directories for tests, built directly with the system's calls. Each throws
// std::system_error (or std::runtime_error) on failure, so that a test never runs on a half-built
// tree. Paths are UTF-8 and may be longer than the system's usual limit.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrum::testing {

// A new, empty directory under the system's temporary folder, its path in working form without
// the final separator.
std::string MakeTempDirectory();

// `mode` is a POSIX one; Windows has none and leaves it out.
void MakeDirectory(const std::string& path, unsigned mode = 0755);
// `path` and every missing folder above it.
void MakeDirectories(const std::string& path);
// A file of `length` bytes; past 4 KiB the rest is a hole, which costs no disk.
void WriteFile(const std::string& path, std::uint64_t length, unsigned mode = 0644);
// Removes `path` and everything below it however deep, modes and all; mounts are left alone.
void RemoveTree(const std::string& path);

// Entries in the existing directory `dir` that a listing meets but the walk must neither tally
// nor enter: on POSIX systems a symbolic link to the file `link_target` and a FIFO, on Windows a
// hidden file and a system file.
void MakeUntalliedEntries(const std::string& dir, const std::string& link_target);
// A FIFO: POSIX systems only, elsewhere it throws.
void MakeFifo(const std::string& path);
// A directory that the listing leaves out as hidden, in the existing directory `dir`: `name`
// with a leading "." on POSIX systems, `name` with the hidden attribute on Windows. Returns its
// path.
std::string MakeHiddenDirectory(const std::string& dir, const std::string& name);
// Windows only (FILE_ATTRIBUTE_... values); elsewhere it throws.
void SetWindowsAttributes(const std::string& path, std::uint32_t attributes);

// Builds `levels` directories named `name`, one inside the other, through descriptors so that no
// path is ever longer than one name; `file_every` levels and the last hold a one-byte file
// "mark.txt". Returns how many files it made.
std::uint64_t BuildChain(const std::string& root, const std::string& name, std::size_t levels,
                         std::size_t file_every);

// Files enough for a directory whose listing takes several reads and whose ordering pauses
// (20,000). Wine looks every new name up in its whole directory, ignoring case, so there a
// directory of n files costs n squared reads to make: 5,000 take several reads.
extern const std::size_t kLargeDirectoryFiles;

// Whether the platform's listing tells which file an entry is, so that hard links count once.
extern const bool kListingTellsLinks;

// `count` files in the existing directory `dir`, named f0000000.e0, f0000001.e1 ... (the
// extension counts to 6), one in `byte_every` holding a byte (none for 0) and the rest empty.
// Returns the bytes written.
std::uint64_t MakeManyFiles(const std::string& dir, std::size_t count, std::size_t byte_every);

}  // namespace kestrum::testing
