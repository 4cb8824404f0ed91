/*
 * Turns the arguments after the program name into `CliOptions`, or into nothing with the reason in
 * `error`. Each argument is a long option, written as "--name=value" or "--name value" when it
 * takes a value; the marker "--", after which every argument counts as a directory; or the one
 * directory. Later uses of an option replace earlier ones, except `--exclude`, whose patterns
 * accumulate. Pairs of options are checked only after the whole list has parsed, so a bad single
 * option is reported before any conflict between options.
 */
#include "cli/cli_options.h"

#include <charconv>
#include <limits>

#include "scan/scan_threads.h"
#include "text/unicode.h"

namespace kestrum {
namespace {

// Only these exact lower-case names match; "JSON" or "Table" gives no format.
std::optional<OutputFormat> FormatNamed(std::string_view name) {
  if (name == "table") return OutputFormat::kTable;
  if (name == "tsv") return OutputFormat::kTsv;
  if (name == "json") return OutputFormat::kJson;
  if (name == "html") return OutputFormat::kHtml;
  return std::nullopt;
}

// `from_chars` reads plain decimal digits only, so a sign, a space or an empty text fails.
std::optional<std::size_t> TopCount(std::string_view text, std::string& error) {
  std::size_t top = 0;
  const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), top);
  // Digits that fill the whole text but overflow `size_t` get their own message. "99x" stops at
  // 'x' and falls to the general one below.
  if (result == std::errc::result_out_of_range && end == text.data() + text.size()) {
    error = "--top " + std::string(text) + " is too large: at most " +
            std::to_string(std::numeric_limits<std::size_t>::max());
    return std::nullopt;
  }
  // "0" parses but is refused, because the `top` field uses zero to mean every file.
  if (result != std::errc() || end != text.data() + text.size() || top == 0) {
    error = "--top takes a number from 1";
    return std::nullopt;
  }
  return top;
}

// Options that replace the table must not meet each other or the share columns.
bool CheckCombinations(const CliOptions& options, bool have_top, std::string& error) {
  // Only the first conflict found is reported. The result relies on `error` being empty on entry,
  // which holds because every earlier failure returns before this is called.
  if (have_top && !options.files_key)
    error = "--top goes with --files";
  else if (options.files_key && options.compare_path)
    error = "--files and --compare exclude each other";
  else if (options.percent && (options.files_key || options.compare_path))
    error = "--percent goes with neither --files nor --compare";
  else if (options.format == OutputFormat::kHtml && (options.files_key || options.compare_path))
    error = "--format html goes with neither --files nor --compare";
  else if (options.by_category && options.files_key)
    error = "--by category and --files exclude each other";
  return error.empty();
}

}  // namespace

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string_view>& args,
                                          std::string& error) {
  CliOptions options;
  bool have_directory = false;
  bool options_ended = false;
  bool have_top = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A bare "--" has size 2, so it skips this branch and ends the options below.
    if (!options_ended && arg.starts_with("--") && arg.size() > 2) {
      std::string_view name = arg;
      std::optional<std::string_view> value;
      // The split is at the first '='. "--sort=" gives an empty value, which then fails as an
      // unknown mode.
      if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
      }
      const bool takes_value = name == "--sort" || name == "--format" || name == "--threads" ||
                               name == "--files" || name == "--top" || name == "--exclude" ||
                               name == "--compare" || name == "--ntfs" || name == "--by" ||
                               name == "--chart" || name == "--encoding";
      // The next argument is taken even when it looks like an option. For example, "--compare
      // --percent" reads "--percent" as the path.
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
        const auto threads = ThreadCountNamed(*value);
        if (!threads) {
          error = "--threads takes a number from 1 to " + std::to_string(kMaxScanThreads);
          return std::nullopt;
        }
        options.threads = *threads;
      } else if (name == "--files") {
        std::string key;
        // Lower-cased here so the key compares equal to a row's key.
        AppendLowered(key, *value);
        options.files_key = key;
      } else if (name == "--top") {
        const auto top = TopCount(*value, error);
        if (!top) return std::nullopt;
        options.top = *top;
        have_top = true;
      } else if (name == "--exclude") {
        // An empty pattern from "--exclude=" is refused.
        if (value->empty()) {
          error = "--exclude needs a pattern";
          return std::nullopt;
        }
        options.exclude.emplace_back(*value);
      } else if (name == "--compare") {
        options.compare_path = std::string(*value);
      } else if (name == "--ntfs") {
        if (value->empty()) {
          error = "--ntfs needs an image or device";
          return std::nullopt;
        }
        options.ntfs_source = std::string(*value);
      } else if (name == "--no-mft") {
        options.use_mft = false;
      } else if (name == "--by") {
        if (*value != "extension" && *value != "category") {
          error = "--by takes extension or category";
          return std::nullopt;
        }
        options.by_category = *value == "category";
      } else if (name == "--chart") {
        if (value->empty()) {
          error = "--chart needs a file name";
          return std::nullopt;
        }
        options.chart_path = std::string(*value);
      } else if (name == "--encoding") {
        // `EncodingNamed` returns null for an unknown name, which the field's own null, meaning
        // the default, cannot be told apart from, so the check follows at once.
        options.encoding = EncodingNamed(*value);
        if (!options.encoding) {
          error = "--encoding takes utf-8 or cp932";
          return std::nullopt;
        }
      } else if (name == "--percent") {
        options.percent = true;
      } else if (name == "--disk-usage") {
        options.disk_usage = true;
      } else if (name == "--one-file-system") {
        options.one_file_system = true;
      } else if (name == "--no-subdirs") {
        options.subdirectories = false;
      } else if (name == "--crlf") {
        options.crlf = true;
      } else if (name == "--help") {
        options.help = true;
      } else if (name == "--version") {
        options.version = true;
      } else {
        error = "unknown option '" + std::string(arg) + "'";
        return std::nullopt;
      }
      // Each option branch either stored its value or returned, so the argument is consumed.
      continue;
    }
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    // A lone "-" has size 1 and is taken as a directory name.
    if (!options_ended && arg.size() > 1 && arg.front() == '-') {
      error = "unknown option '" + std::string(arg) + "'";
      return std::nullopt;
    }
    // A second non-option argument is refused rather than replacing the first.
    if (have_directory) {
      error = "only one directory may be given";
      return std::nullopt;
    }
    options.directory = std::string(arg);
    have_directory = true;
  }
  // Inside a volume, the walk starts at its root unless told otherwise.
  if (options.ntfs_source && !have_directory) options.directory = "/";
  // An explicit empty argument such as "" ends here. So does `--ntfs` with "" given, since
  // `have_directory` then keeps the root from being filled in.
  if (options.directory.empty()) {
    error = "the directory is empty";
    return std::nullopt;
  }
  // Runs last, so that `--top` given before `--files` is still accepted.
  if (!CheckCombinations(options, have_top, error)) return std::nullopt;
  return options;
}

}  // namespace kestrum
