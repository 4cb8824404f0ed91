#pragma once
// Files and directories for tests, built directly with the system's calls. Each throws
// std::system_error on failure, so that a test never runs on a half-built tree.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrum::testing {

void MakeDirectory(const std::string& path, unsigned mode = 0755);
// A file of `length` bytes; past 4 KiB the rest is a hole, which costs no disk.
void WriteFile(const std::string& path, std::uint64_t length, unsigned mode = 0644);
// Removes `path` and everything below it however deep, modes and all; mounts are left alone.
void RemoveTree(const std::string& path);

// Builds `levels` directories named `name`, one inside the other, through descriptors so that no
// path is ever longer than one name; `file_every` levels and the last hold a one-byte file
// "mark.txt". Returns how many files it made.
std::uint64_t BuildChain(const std::string& root, const std::string& name, std::size_t levels,
                         std::size_t file_every);

// `count` files in the existing directory `dir`, named f0000000.e0, f0000001.e1 ... (the
// extension counts to 6), one in `byte_every` holding a byte (none for 0) and the rest empty.
// Returns the bytes written.
std::uint64_t MakeManyFiles(const std::string& dir, std::size_t count, std::size_t byte_every);

}  // namespace kestrum::testing
