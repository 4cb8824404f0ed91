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
  unsigned threads = 0;  // 0: the platform's default
  std::string directory = ".";
};

// Parses the arguments after the program name; on a bad one, `error` says why.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string_view>& args,
                                          std::string& error);

inline constexpr std::string_view kCliUsage =
    "usage: kestrum-cli [--sort MODE] [--no-subdirs] [--format table|tsv|json] [--crlf]\n"
    "                  [--threads N] [DIR]\n"
    "  MODE: name, name-desc, count, count-desc, size, size-desc (default name)\n"
    "  N: threads that read file lengths, 1 to 8 (default 2 on two cores or more)\n";

}  // namespace kestrum
