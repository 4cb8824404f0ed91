#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/result_order.h"

namespace kestrum {

enum class OutputFormat { kTable, kTsv, kJson };

struct CliOptions {
  SortMode sort = SortMode::kNameAscending;
  bool subdirectories = true;
  OutputFormat format = OutputFormat::kTable;
  bool crlf = false;
  bool help = false;
  std::string directory = ".";
};

// Parses the arguments after the program name; on a bad one, `error` says why.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string_view>& args,
                                          std::string& error);

inline constexpr std::string_view kCliUsage =
    "usage: kestrum-cli [--sort MODE] [--no-subdirs] [--format table|tsv|json] [--crlf] [DIR]\n"
    "  MODE: name, name-desc, count, count-desc, size, size-desc (default name)\n";

}  // namespace kestrum
