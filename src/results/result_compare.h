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

// Reads a saved run; on malformed text, `error` says where.
std::optional<SavedRun> ParseSavedRun(std::string_view json, std::string& error);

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
std::string CompareJsonText(const std::vector<CompareRow>& rows);

}  // namespace kestrum
