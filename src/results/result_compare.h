#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/tally.h"
#include "text/uint128.h"

namespace kestrum {

// The rows of a run saved as JSON by this tool.
struct SavedRun {
  std::vector<TallyRow> rows;
};

// Reads a saved run; on malformed text, `error` says where or what. Keys that appear twice are
// refused: their sums could wrap.
std::optional<SavedRun> ParseSavedRun(std::string_view json, std::string& error);
// The most bytes a saved run may have; a larger file is no saved run of this tool.
inline constexpr std::size_t kMostSavedRunBytes = 256 * 1024 * 1024;
// False once `text`, the start of a file, has shown a byte that no JSON text starts with, so
// that reading a file that is no JSON (a device, say) stops at once.
bool MayStartJson(std::string_view text);

struct CompareRow {
  std::string key;
  std::uint64_t count_before = 0;
  std::uint64_t count_after = 0;
  Uint128 bytes_before;
  Uint128 bytes_after;
};

// Every key of either run, the largest change of bytes first; equal changes in byte order of keys.
std::vector<CompareRow> CompareRuns(const SavedRun& before, const Tally& after);

std::string CompareTableText(const std::vector<CompareRow>& rows, std::string_view line_end);
std::string CompareTsvText(const std::vector<CompareRow>& rows, std::string_view line_end);
std::string CompareJsonText(const std::vector<CompareRow>& rows, bool keys_are_categories = false);

}  // namespace kestrum
