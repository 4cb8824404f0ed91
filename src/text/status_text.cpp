/*
 * Builds the status texts shown during and after a run; the progress and summary texts end with
 * the shared counts line after a CRLF break.
 */
#include "text/status_text.h"

#include "text/number_text.h"
#include "text/unicode.h"

namespace kestrum {

std::string CountsLine(const RunCounts& counts) {
  std::string line = "ディレクトリ数:";
  line += PlainDigits(counts.directories);
  line += " ファイル数:";
  line += PlainDigits(counts.files);
  line += " ファイルサイズ:";
  line += SizeText(counts.bytes);
  return line;
}

std::string ProgressText(std::string_view working_path, const RunCounts& counts) {
  std::string text = "現在探索中:";
  // Paths go through ShownText so control characters show as replacement characters.
  text += ShownText(working_path);
  text += "\r\n";
  text += CountsLine(counts);
  return text;
}

std::string RunSummary(bool stopped, std::uint64_t skipped, const RunCounts& counts) {
  std::string text(stopped ? kStatusStopped : kStatusFinished);
  if (skipped != 0) {
    text += " 読み取れなかった項目:";
    text += PlainDigits(skipped);
  }
  text += "\r\n";
  text += CountsLine(counts);
  return text;
}

std::string TerminalProgressLine(const RunCounts& counts, std::string_view path,
                                 std::size_t max_path_chars) {
  std::string shown = ShownText(path);
  const std::size_t chars = CodePointCount(shown);
  if (chars > max_path_chars) {
    std::size_t pos = 0;
    // Drops one code point more than the excess to make room for the ellipsis: 10 characters with
    // a limit of 6 drop 5, leaving the ellipsis and 5 characters.
    for (std::size_t dropped = 0; dropped < chars - max_path_chars + 1; ++dropped) {
      DecodeUtf8(shown, pos);
    }
    shown = "…" + shown.substr(pos);
  }
  return PlainDigits(counts.directories) + " dirs, " + PlainDigits(counts.files) + " files, " +
         SizeText(counts.bytes) + " bytes  " + shown;
}

std::string ExcludedLine(std::uint64_t excluded) {
  return "除外した項目:" + std::to_string(excluded);
}

}  // namespace kestrum
