/*
 * Builds JSON text by hand. JsonString quotes a text, RawBytesMember adds an escaped copy of the
 * bytes for text that is not valid UTF-8, and CategoryMember names a row's category. JsonText puts
 * these together into a tally's whole result, one row per line.
 */
#include "results/result_json.h"

#include <cstdio>

#include "results/category.h"
#include "text/number_text.h"
#include "text/unicode.h"

namespace kestrum {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    // DecodeUtf8 moves pos past the sequence it read.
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

namespace {

bool DecodesWhole(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // The malformed check at each position decides; DecodeUtf8 only steps past the sequence.
    if (IsMalformedAt(text, pos)) return false;
    DecodeUtf8(text, pos);
  }
  return true;
}

// Each byte that does not decode as "\xHH" and a backslash as "\\"; the rest as it is. Keys that
// show alike as U+FFFD stay apart here, and their bytes can be rebuilt.
std::string EscapedBytes(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const bool malformed = IsMalformedAt(text, pos);
    DecodeUtf8(text, pos);
    // Every byte of a malformed sequence is escaped in lowercase hex; RawBytes in the compare
    // reader accepts either case.
    for (std::size_t k = start; malformed && k < pos; ++k) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[k]));
      out += escaped;
    }
    if (malformed) continue;
    const std::string_view sequence = text.substr(start, pos - start);
    // The backslash is doubled, so a reader can tell it from the start of a \x escape.
    out += sequence == "\\" ? "\\\\" : sequence;
  }
  return out;
}

}  // namespace

std::string RawBytesMember(std::string_view name, std::string_view text) {
  if (DecodesWhole(text)) return {};
  return ", " + JsonString(name) + ": " + JsonString(EscapedBytes(text));
}

std::string CategoryMember(std::string_view key, bool keys_are_categories) {
  const CategoryStyle* own = keys_are_categories ? CategoryNamed(key) : nullptr;
  // With keys_are_categories, a key that CategoryNamed knows names itself; any other key gets the
  // category that CategoryOf gives it.
  return ", \"category\": " + JsonString(own ? own->name : CategoryName(CategoryOf(key)));
}

std::string JsonText(const Tally& tally, std::string_view root, bool stopped,
                     std::optional<std::uint64_t> excluded, bool keys_are_categories) {
  std::string out = "{\n";
  out += "  \"root\": " + JsonString(root) + RawBytesMember("raw_root", root) + ",\n";
  out += std::string("  \"stopped\": ") + (stopped ? "true" : "false") + ",\n";
  out += "  \"directories\": " + PlainDigits(tally.DirCount()) + ",\n";
  out += "  \"files\": " + PlainDigits(tally.FileCount()) + ",\n";
  out += "  \"skipped\": " + PlainDigits(tally.SkipCount()) + ",\n";
  // excluded is written only when given, so older readers see the same members as before.
  if (excluded) out += "  \"excluded\": " + PlainDigits(*excluded) + ",\n";
  out += "  \"total_bytes\": " + tally.TotalSize().ToDecimal() + ",\n";
  out += "  \"rows\": [";
  bool first = true;
  for (const TallyRow& row : tally.rows()) {
    out += first ? "\n" : ",\n";
    first = false;
    out += "    {\"key\": " + JsonString(row.key) + CategoryMember(row.key, keys_are_categories) +
           ", \"count\": " + PlainDigits(row.count) + ", \"bytes\": " + row.size.ToDecimal();
    out += RawBytesMember("raw_key", row.key);
    out += "}";
  }
  out += first ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

}  // namespace kestrum
