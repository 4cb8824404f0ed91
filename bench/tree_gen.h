#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum::bench {

// The shape of one generated tree. Every tree of a given shape is the same, byte for byte.
struct TreeShape {
  std::string name;
  std::size_t files = 0;
  std::size_t directories = 1;  // the root included
  std::size_t extensions = 0;
  bool chain = false;  // directories nested one in the next instead of a random tree
  std::uint64_t seed = 1;
  bool even = false;  // files dealt to the directories in turn instead of at random
  // A mark after each file's number, so that a million names in one directory never meet.
  bool marked_numbers = false;
};

// wide, exts, flat, deep (the scan benchmark's trees), small (a quick check), keys (100,000
// files, each its own extension, for the table in the window), million (1,000,000 files in
// 100,000 directories, for memory and time linear in files), chain (20,000 levels of 3 files),
// folders (100,000 directories of one file each), huge (1,000,000 files in one directory) and
// share (20,000 files in 2,000 directories, to be served as a slow share).
std::optional<TreeShape> ShapeNamed(std::string_view name);
std::vector<std::string> BenchmarkShapeNames();

// Creates the tree at `root` (which must not exist). Sizes are set by ftruncate, so the files
// hold no blocks. Returns an error text, or "" when done.
std::string GenerateTree(const TreeShape& shape, const std::string& root);

}  // namespace kestrum::bench
