#include "results/result_json.h"

#include <cstdio>

#include "text/number_text.h"
#include "text/unicode.h"

namespace kestrum {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = DecodeUtf8(text, pos);
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp < 0x20 || cp == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(cp));
      out += escaped;
    } else {
      AppendUtf8(out, cp);
    }
  }
  out += '"';
  return out;
}

std::string JsonText(const Tally& tally, std::string_view root, bool stopped) {
  std::string out = "{\n";
  out += "  \"root\": " + JsonString(root) + ",\n";
  out += std::string("  \"stopped\": ") + (stopped ? "true" : "false") + ",\n";
  out += "  \"directories\": " + PlainDigits(tally.DirCount()) + ",\n";
  out += "  \"files\": " + PlainDigits(tally.FileCount()) + ",\n";
  out += "  \"skipped\": " + PlainDigits(tally.SkipCount()) + ",\n";
  out += "  \"total_bytes\": " + tally.TotalSize().ToDecimal() + ",\n";
  out += "  \"rows\": [";
  bool first = true;
  for (const TallyRow& row : tally.rows()) {
    out += first ? "\n" : ",\n";
    first = false;
    out += "    {\"key\": " + JsonString(row.key) + ", \"count\": " + PlainDigits(row.count) +
           ", \"bytes\": " + row.size.ToDecimal() + "}";
  }
  out += first ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

}  // namespace kestrum
