/*
 * Picks the folder a window opens on by walking the steps of a path below its volume root and
 * stopping before the first step the directory list would not show. The file-system overload
 * answers each step by reading the parent's listing and comparing names with the platform's
 * folding.
 */
#include "session/start_directory.h"

#include <string>
#include <vector>

#include "scan/scan_filter.h"

namespace kestrum {
namespace {

bool IsSeparator(char c) {
  return c == kPathSeparator || (kPlatformPathRules.backslash_separates && c == '/');
}

// Steps are views into `path` after `root`, with empty ones from doubled or trailing separators
// dropped: root "/" and path "/a//b/" give "a" and "b".
std::vector<std::string_view> StepsBelow(std::string_view root, std::string_view path) {
  std::vector<std::string_view> steps;
  std::size_t start = root.size();
  for (std::size_t end = start; end <= path.size(); ++end) {
    if (end < path.size() && !IsSeparator(path[end])) continue;
    if (end > start) steps.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return steps;
}

// Names compare as the platform's file system compares them (ignoring case on Windows).
bool SameName(std::string_view a, std::string_view b) {
  std::u32string folded_a, folded_b;
  PatternCharacters(a, kPlatformPathRules, folded_a);
  PatternCharacters(b, kPlatformPathRules, folded_b);
  return folded_a == folded_b;
}

bool ListingNames(FileSystem& fs, const std::string& folder, std::string_view name) {
  DirHandle dir = kNoHandle;
  // A parent that cannot be opened or read counts as showing the step.
  if (fs.OpenRoot(folder, dir) != 0) return true;
  NameList entries;
  const int error = fs.ReadEntries(dir, entries, {});
  fs.Close(dir);
  if (error != 0) return true;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (SameName(entries.name(i), name)) return true;
  }
  return false;
}

}  // namespace

std::string ShownStartDirectory(std::string_view root, std::string_view path,
                                const ListShowsFolder& shows) {
  if (!path.starts_with(root)) return std::string(path);
  std::string shown(root);
  for (const std::string_view step : StepsBelow(root, path)) {
    // Root "C:\" and path "C:\a\.b\c" with ".b" hidden give "C:\a"; a fully shown path comes back
    // as given, doubled separators included.
    if (!shows(shown, step)) return shown;
    if (!IsSeparator(shown.back())) shown += kPathSeparator;
    shown += step;
  }
  return std::string(path);
}

std::string ShownStartDirectory(std::string_view root, std::string_view path, FileSystem& fs) {
  return ShownStartDirectory(root, path, [&fs](const std::string& folder, std::string_view name) {
    return ListingNames(fs, folder, name);
  });
}

}  // namespace kestrum
