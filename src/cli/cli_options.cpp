#include "cli/cli_options.h"

#include <charconv>

#include "scan/scan_threads.h"

namespace kestrum {
namespace {

std::optional<OutputFormat> FormatNamed(std::string_view name) {
  if (name == "table") return OutputFormat::kTable;
  if (name == "tsv") return OutputFormat::kTsv;
  if (name == "json") return OutputFormat::kJson;
  return std::nullopt;
}

std::optional<unsigned> ThreadCount(std::string_view text) {
  unsigned threads = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threads);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (threads < 1 || threads > kMaxScanThreads) return std::nullopt;
  return threads;
}

}  // namespace

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string_view>& args,
                                          std::string& error) {
  CliOptions options;
  bool have_directory = false;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!options_ended && arg.starts_with("--") && arg.size() > 2) {
      std::string_view name = arg;
      std::optional<std::string_view> value;
      if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
      }
      const bool takes_value = name == "--sort" || name == "--format" || name == "--threads";
      if (takes_value && !value) {
        if (i + 1 >= args.size()) {
          error = "option " + std::string(name) + " needs a value";
          return std::nullopt;
        }
        value = args[++i];
      } else if (!takes_value && value) {
        error = "option " + std::string(name) + " takes no value";
        return std::nullopt;
      }
      if (name == "--sort") {
        const auto mode = SortModeNamed(*value);
        if (!mode) {
          error = "unknown sort mode '" + std::string(*value) + "'";
          return std::nullopt;
        }
        options.sort = *mode;
      } else if (name == "--format") {
        const auto format = FormatNamed(*value);
        if (!format) {
          error = "unknown format '" + std::string(*value) + "'";
          return std::nullopt;
        }
        options.format = *format;
      } else if (name == "--threads") {
        const auto threads = ThreadCount(*value);
        if (!threads) {
          error = "--threads takes a number from 1 to " + std::to_string(kMaxScanThreads);
          return std::nullopt;
        }
        options.threads = *threads;
      } else if (name == "--no-subdirs") {
        options.subdirectories = false;
      } else if (name == "--crlf") {
        options.crlf = true;
      } else if (name == "--help") {
        options.help = true;
      } else {
        error = "unknown option '" + std::string(arg) + "'";
        return std::nullopt;
      }
      continue;
    }
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    if (!options_ended && arg.size() > 1 && arg.front() == '-') {
      error = "unknown option '" + std::string(arg) + "'";
      return std::nullopt;
    }
    if (have_directory) {
      error = "only one directory may be given";
      return std::nullopt;
    }
    options.directory = std::string(arg);
    have_directory = true;
  }
  if (options.directory.empty()) {
    error = "the directory is empty";
    return std::nullopt;
  }
  return options;
}

}  // namespace kestrum
