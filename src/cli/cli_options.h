#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/result_order.h"
#include "text/text_encoding.h"

namespace kestrum {

enum class OutputFormat { kTable, kTsv, kJson, kHtml };

struct CliOptions {
  SortMode sort = SortMode::kNameAscending;
  bool subdirectories = true;
  OutputFormat format = OutputFormat::kTable;
  bool crlf = false;
  bool help = false;
  bool version = false;
  unsigned threads = 0;  // 0: the platform's default
  bool percent = false;
  std::optional<std::string> files_key;  // lower-cased like a row's key
  std::size_t top = 0;                   // 0: every file of the key
  std::vector<std::string> exclude;
  bool disk_usage = false;
  bool one_file_system = false;
  std::optional<std::string> compare_path;
  // An NTFS image or device whose Master File Table is read instead of listing folders.
  std::optional<std::string> ntfs_source;
  // Where the platform reads a local volume's table on its own (Windows, elevated): whether it may.
  bool use_mft = true;
  bool by_category = false;               // rows per category instead of per extension
  std::optional<std::string> chart_path;  // the bar chart as SVG
  // What table and TAB-separated text are written in where bytes go; null: the platform's default.
  const TextEncoding* encoding = nullptr;
  std::string directory = ".";
};

// Parses the arguments after the program name; on a bad one, `error` says why.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string_view>& args,
                                          std::string& error);

inline constexpr std::string_view kCliUsage =
    "usage: kestrum-cli [--sort MODE] [--no-subdirs] [--format table|tsv|json|html] [--crlf]\n"
    "                  [--threads N] [--percent] [--files KEY [--top N]] [--exclude PATTERN]...\n"
    "                  [--disk-usage] [--one-file-system] [--compare OLD.json]\n"
    "                  [--ntfs SOURCE] [--no-mft] [--by extension|category]\n"
    "                  [--chart FILE.svg] [--encoding utf-8|cp932] [DIR]\n"
    "       kestrum-cli --version | --help\n"
    "  MODE: name, name-desc, count, count-desc, size, size-desc (default name)\n"
    "  N: threads that read directories, 1 to 64 (default 16)\n"
    "  --percent          add each row's share of files and of bytes (table and tsv)\n"
    "  --files KEY        list the files of one extension instead, largest first:\n"
    "                     size TAB path (json with --format json); KEY as in the table\n"
    "  --top N            only the N largest of them\n"
    "  --exclude PATTERN  leave out what matches PATTERN, a glob on the path below DIR\n"
    "                     (* and ? also match /); an excluded directory is not entered\n"
    "  --disk-usage       count allocated bytes, and each hard-linked file once\n"
    "  --one-file-system  do not enter directories on other file systems\n"
    "  --compare OLD.json show per extension what changed since a run saved with\n"
    "                     --format json, the largest change of bytes first\n"
    "  --ntfs SOURCE      read DIR (default the root) inside the NTFS image or device\n"
    "                     SOURCE from its Master File Table\n"
    "  --no-mft           list folders even where the volume's table could be read\n"
    "                     (Windows, as administrator, on a local NTFS volume)\n"
    "  --by category      one row per kind of file (画像, 動画, ...) instead of per extension\n"
    "  --format html      one self-contained page: summary, bar chart, category map, table\n"
    "  --chart FILE.svg   also write the bar chart of the largest 20 by bytes to FILE.svg\n"
    "  --encoding E       write text output (not json or html) to a file or pipe in E,\n"
    "                     utf-8 or cp932; a character E lacks is written as ? and counted\n"
    "                     (default utf-8; on Windows the console's code page)\n"
    "exit: 0 done, 1 some items could not be read, 2 usage or unreadable DIR,\n"
    "      3 output could not be written, 4 out of memory, 130 interrupted\n";

}  // namespace kestrum
