/*
 * Builds a run's status texts: the window labels, two lines joined by "\r\n", and one terminal
 * progress line. TerminalProgressLine measures columns with TerminalWidth and trims the path from
 * its front to fit. TerminalLine remembers how many columns it last drew, so that the next draw or
 * a clear can cover them.
 */
#include "scan/status_text.h"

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
  text += ShownText(working_path);
  text += "\r\n";
  text += CountsLine(counts);
  return text;
}

std::string RunSummary(bool stopped, std::uint64_t skipped, const RunCounts& counts) {
  std::string text(stopped ? kStatusStopped : kStatusFinished);
  if (skipped != 0) {
    text += ' ';
    text += kSkippedItemsWord;
    text += ':';
    text += PlainDigits(skipped);
  }
  text += "\r\n";
  text += CountsLine(counts);
  return text;
}

std::size_t TerminalWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t pos = 0; pos < text.size();)
    width += IsEastAsianWide(DecodeUtf8(text, pos)) ? 2 : 1;
  return width;
}

std::string TerminalProgressLine(const RunCounts& counts, std::string_view path,
                                 std::size_t max_columns) {
  std::string line = PlainDigits(counts.directories) + " dirs, " + PlainDigits(counts.files) +
                     " files, " + SizeText(counts.bytes) + " bytes  ";
  // The counts part is ASCII, so its bytes equal its columns and a byte cut is a column cut.
  if (line.size() >= max_columns) return line.substr(0, max_columns);  // ASCII only so far
  const std::size_t room = max_columns - line.size();
  const std::string shown = ShownText(path);
  std::size_t width = TerminalWidth(shown);
  if (width <= room) return line + shown;
  // The end of the path is where the walk is: keep it, after "…" (one column).
  std::size_t pos = 0;
  // Drops characters from the front until the rest plus the one-column "…" fits: with room 10, a
  // 14-column path loses at least 5 columns.
  while (pos < shown.size() && width + 1 > room) {
    const std::size_t start = pos;
    DecodeUtf8(shown, pos);
    width -= TerminalWidth(std::string_view(shown).substr(start, pos - start));
  }
  if (width + 1 > room) return line;
  return line + "…" + shown.substr(pos);
}

std::string TerminalLine::Draw(std::string_view text) {
  const std::size_t columns = TerminalWidth(text);
  std::string bytes = escapes_ ? "\r\033[K" : "\r";
  bytes += text;
  // Without escapes, spaces cover the longer previous text: 5 columns drawn after 8 add 3 spaces.
  if (!escapes_ && columns < shown_columns_) bytes.append(shown_columns_ - columns, ' ');
  shown_columns_ = columns;
  return bytes;
}

std::string TerminalLine::Clear() {
  // Nothing drawn since the last clear, so nothing needs to be written.
  if (shown_columns_ == 0) return {};
  std::string bytes(1, '\r');
  if (escapes_) {
    bytes += "\033[K";
  } else {
    // Spaces blank the old text, then a second carriage return brings the cursor back to the
    // start.
    bytes.append(shown_columns_, ' ');
    bytes += '\r';
  }
  shown_columns_ = 0;
  return bytes;
}

std::string ExcludedLine(std::uint64_t excluded) {
  return "除外した項目:" + std::to_string(excluded);
}

}  // namespace kestrum
