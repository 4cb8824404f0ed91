/*
 * Reads a run saved as JSON back into rows, merges it with a new tally key by key, and writes the
 * comparison as an aligned table, as TSV or as JSON. ParseSavedRun feeds the library's event
 * parser into SavedRunReader. The reader keeps a stack of levels (the run object, its rows array,
 * one row, anything else) and the last member name read. It checks the type of each row's key,
 * raw_key, count and bytes, and keeps only the first error. CompareRuns sums both sides in a map
 * by key, then orders rows by the size of their byte change, and the three writers emit rows in
 * the order they are given.
 */
#include "results/result_compare.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "results/result_json.h"
#include "results/result_table.h"
#include "text/display_width.h"
#include "text/number_text.h"
#include "text/unicode.h"

namespace kestrum {
namespace {

// A key that does not decode is saved as "\xHH" for each such byte and "\\" for a backslash.
bool RawBytes(std::string_view raw, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
    } else if (i + 1 < raw.size() && raw[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 3 < raw.size() && raw[i + 1] == 'x' &&
               std::isxdigit(static_cast<unsigned char>(raw[i + 2])) &&
               std::isxdigit(static_cast<unsigned char>(raw[i + 3]))) {
      // Both digits were checked as hex above, so stoi reads exactly two of them and yields 0 to
      // 255; "\xff", for example, gives byte 255.
      out += static_cast<char>(std::stoi(std::string(raw.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      // Any other backslash is refused: a trailing one, "\x" with fewer than two hex digits, or an
      // unknown letter.
      return false;
    }
  }
  return true;
}

// Digits only, up to 2^128 - 1.
bool WholeNumber(std::string_view digits, Uint128& out) {
  // 2^128 - 1 has 39 digits, so a longer text is refused before any arithmetic, even one with
  // leading zeros.
  if (digits.empty() || digits.size() > 39) return false;
  out = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    // Multiplies by ten using only addition (eight times plus two times), then adds the digit;
    // "42" goes 4, then 40 + 2 = 42.
    const Uint128 twice = out + out;
    const Uint128 eight = twice + twice + twice + twice;
    const Uint128 next = eight + twice + static_cast<std::uint64_t>(c - '0');
    if (next < out) return false;  // wrapped past 2^128
    out = next;
  }
  return true;
}

// Reads a saved run as the library's parser meets it, event by event: the parser keeps no call
// stack per level, and this reader refuses depth past what a saved run has, so no nesting
// exhausts a stack and no document is built in memory.
class SavedRunReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Push refuses a container once 64 are open; a saved run needs only three (run, rows, row).
  static constexpr std::size_t kMostDepth = 64;

  // Call once, after sax_parse returns. "no rows" is set only when nothing else failed, so the
  // first recorded error wins.
  std::optional<SavedRun> Take(std::string& error) {
    if (error_.empty() && !saw_rows_) error_ = "no rows";
    if (!error_.empty()) {
      error = error_;
      return std::nullopt;
    }
    return std::move(run_);
  }

  // Null, booleans and binary count as kOther, so a typed row member given one fails as "not a
  // string" or "not a whole number".
  bool null() override { return Scalar(Value::kOther, {}); }
  bool boolean(bool) override { return Scalar(Value::kOther, {}); }
  bool number_integer(number_integer_t value) override {
    // A negative value keeps its '-' in the text, so count or bytes refuse it as not a whole
    // number rather than as too large.
    return Scalar(value < 0 ? Value::kNegative : Value::kNumber, std::to_string(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return Scalar(Value::kNumber, std::to_string(value));
  }
  bool number_float(number_float_t, const string_t& text) override {
    // A whole number past 2^64 arrives here with its digits intact.
    return Scalar(Value::kNumber, text);
  }
  bool string(string_t& text) override { return Scalar(Value::kString, text); }
  bool binary(binary_t&) override { return Scalar(Value::kOther, {}); }

  // The outermost object becomes the run, and each object inside rows starts a new row with row_
  // reset. An object as any row member's value is refused. Objects anywhere else are kOther, and
  // nothing inside them is checked.
  bool start_object(std::size_t) override {
    Level level = Level::kOther;
    if (levels_.empty()) {
      level = Level::kRun;
    } else if (levels_.back() == Level::kRows) {
      level = Level::kRow;
      row_ = {};
    } else if (levels_.back() == Level::kRow) {
      return Fail("a row's " + member_ + " is not a " + Expected(member_));
    }
    return Push(level);
  }
  // Closing a row runs EndRow; a false result stops the parse.
  bool end_object() override {
    const Level level = levels_.back();
    levels_.pop_back();
    if (level == Level::kRow) return EndRow();
    return true;
  }
  // A top-level array is refused. Only the run's "rows" member becomes kRows; an array directly in
  // rows is refused. Inside a row, an array is refused only for the four typed members.
  bool start_array(std::size_t) override {
    if (levels_.empty()) return Fail("expected an object");
    Level level = Level::kOther;
    if (levels_.back() == Level::kRun && member_ == "rows") {
      level = Level::kRows;
      saw_rows_ = true;
    } else if (levels_.back() == Level::kRows) {
      return Fail("a row is not an object");
    } else if (levels_.back() == Level::kRow && !Expected(member_).empty()) {
      return Fail("a row's " + member_ + " is not a " + Expected(member_));
    }
    return Push(level);
  }
  bool end_array() override {
    levels_.pop_back();
    return true;
  }
  // Duplicate names are checked only in the run object and in each row; ignored objects may repeat
  // names. member_ is read by the next value's event, which always follows its key.
  bool key(string_t& name) override {
    const Level level = levels_.back();
    if (level == Level::kRun || level == Level::kRow) {
      std::vector<std::string>& seen = level == Level::kRun ? run_members_ : row_.members;
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
        return Fail((level == Level::kRun ? "the run" : "a row") + std::string(" names \"") +
                    ShownText(name) + "\" twice");
      }
      seen.push_back(name);
    }
    member_ = name;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    // The parser counts the bytes it has read, the one it stopped at included.
    const std::size_t at = position == 0 ? 0 : position - 1;
    return Fail("not valid JSON at byte " + std::to_string(at));
  }

 private:
  // kOther marks a container whose contents are passed over.
  enum class Level { kRun, kRows, kRow, kOther };
  enum class Value { kString, kNumber, kNegative, kOther };
  struct Row {
    TallyRow row;
    std::string raw_key;
    // Flags record which members were present, since an empty key or a zero count is still a given
    // value.
    bool key = false, raw = false, count = false, bytes = false;
    std::vector<std::string> members;
  };

  // Also serves as the list of typed members: an empty result means the member is not checked.
  static std::string Expected(const std::string& member) {
    if (member == "key" || member == "raw_key") return "string";
    if (member == "count" || member == "bytes") return "whole number";
    return {};
  }

  // Returning false makes the parser stop, so one failure ends the read.
  bool Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  bool Push(Level level) {
    if (levels_.size() >= kMostDepth)
      return Fail("nested deeper than " + std::to_string(kMostDepth) + " levels");
    levels_.push_back(level);
    return true;
  }

  // A bare top-level scalar and a scalar directly in rows are refused. Only values of the four
  // typed row members are checked; all others pass.
  bool Scalar(Value value, std::string_view text) {
    if (levels_.empty()) return Fail("expected an object");
    if (levels_.back() == Level::kRows) return Fail("a row is not an object");
    if (levels_.back() != Level::kRow) return true;
    const std::string expected = Expected(member_);
    if (expected.empty()) return true;
    const bool is_string = expected == "string";
    Uint128 number;
    if (is_string ? value != Value::kString
                  : (value != Value::kNumber || !WholeNumber(text, number))) {
      // A digits-only text that WholeNumber refused is too large, not malformed.
      const bool digits_only = !text.empty() && text.find_first_not_of("0123456789") == text.npos;
      if (!is_string && value == Value::kNumber && digits_only)
        return Fail("a row's " + member_ + " is too large");
      return Fail("a row's " + member_ + " is not a " + expected);
    }
    if (member_ == "key") {
      row_.row.key = text;
      row_.key = true;
    } else if (member_ == "raw_key") {
      row_.raw_key = text;
      row_.raw = true;
    } else if (member_ == "count") {
      // count must fit 64 bits. 18446744073709551616 (2^64) arrives as a float text, passes
      // WholeNumber, and fails here because its high half is 1.
      if (number.high() != 0) return Fail("a row's count is too large");
      row_.row.count = number.low();
      row_.count = true;
    } else {
      // bytes keeps all 128 bits. Each member can appear once per row, so nothing is overwritten.
      row_.row.size = number;
      row_.bytes = true;
    }
    return true;
  }

  bool EndRow() {
    if (!row_.key || !row_.count || !row_.bytes) return Fail("a row without key, count or bytes");
    // raw_key, when present, replaces the decoded key with the rebuilt bytes, so the duplicate
    // check and the stored row both use those bytes.
    if (row_.raw && !RawBytes(row_.raw_key, row_.row.key)) return Fail("a row's raw_key is bad");
    // Two rows of one key would be summed, so a file written by hand could wrap the sums.
    if (!keys_.insert(row_.row.key).second) {
      return Fail("the key \"" + ShownText(row_.row.key) + "\" appears twice");
    }
    run_.rows.push_back(std::move(row_.row));
    return true;
  }

  SavedRun run_;
  std::vector<Level> levels_;
  std::string member_;  // the last member name read
  std::vector<std::string> run_members_;
  Row row_;
  // Final keys of accepted rows, after raw_key is applied.
  std::set<std::string> keys_;
  bool saw_rows_ = false;
  std::string error_;
};

// Absolute difference without unsigned wrap; before 100 and after 40 give 60.
Uint128 Change(const CompareRow& row) {
  return row.bytes_after > row.bytes_before ? row.bytes_after - row.bytes_before
                                            : row.bytes_before - row.bytes_after;
}

constexpr std::string_view kCompareSeparator = " -- ";
constexpr int kCompareCountWidth = 7;
constexpr int kCompareSizeWidth = 17;

// The key is padded by display width, not byte count, so wide characters line up. A key wider than
// name_width gets no padding at all.
std::string AlignedLine(std::string_view key, int name_width,
                        const std::vector<std::pair<std::string, int>>& fields) {
  std::string line = ShownText(key);
  line.append(static_cast<std::size_t>(std::max(0, name_width - DisplayWidth(line))), ' ');
  for (const auto& [text, width] : fields) {
    line += kCompareSeparator;
    AppendRightAligned(line, text, width);
  }
  return line;
}

}  // namespace

std::optional<SavedRun> ParseSavedRun(std::string_view json, std::string& error) {
  SavedRunReader reader;
  // The parser's own return value is not needed: every failure is recorded in the reader, which
  // Take reports.
  nlohmann::json::sax_parse(json, &reader);
  return reader.Take(error);
}

// Skips JSON whitespace and lets the first other byte decide. The set holds the first byte of
// every kind of JSON value and the leading bytes of byte-order marks. Empty or all-whitespace text
// returns true, so more can be read.
bool MayStartJson(std::string_view text) {
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    // A byte-order mark is the reader's to judge.
    return std::string_view("{[\"-0123456789tfn\xEF\xFE\xFF").find(c) != std::string_view::npos;
  }
  return true;
}

std::vector<CompareRow> CompareRuns(const SavedRun& before, const Tally& after) {
  std::map<std::string, CompareRow> by_key;
  for (const TallyRow& row : before.rows) {
    // operator[] creates a zeroed entry, so a key found in only one run shows zeros on the other
    // side; += also folds repeated tally keys together.
    CompareRow& entry = by_key[row.key];
    entry.key = row.key;
    entry.count_before += row.count;
    entry.bytes_before += row.size;
  }
  for (const TallyRow& row : after.rows()) {
    CompareRow& entry = by_key[row.key];
    entry.key = row.key;
    entry.count_after += row.count;
    entry.bytes_after += row.size;
  }
  std::vector<CompareRow> rows;
  rows.reserve(by_key.size());
  for (auto& [key, row] : by_key) rows.push_back(std::move(row));
  // The map gave byte order of keys; a stable sort keeps it among equal changes.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const CompareRow& a, const CompareRow& b) { return Change(a) > Change(b); });
  return rows;
}

std::string CompareTableText(const std::vector<CompareRow>& rows, std::string_view line_end) {
  // At least 4 columns wide, plus 2 spaces. Widths are measured on ShownText, the same text
  // AlignedLine pads, so the columns line up.
  int name_width = 4;
  for (const CompareRow& row : rows)
    name_width = std::max(name_width, DisplayWidth(ShownText(row.key)));
  name_width += 2;
  // The header is a comma-separated list of column names and is not aligned with the rows.
  std::string text =
      "拡張子,ファイル数(前),ファイル数(後),差,ファイルサイズ(前),ファイルサイズ(後),差";
  text += line_end;
  for (const CompareRow& row : rows) {
    text +=
        AlignedLine(row.key, name_width,
                    {{PlainDigits(row.count_before), kCompareCountWidth},
                     {PlainDigits(row.count_after), kCompareCountWidth},
                     {DifferenceText(row.count_before, row.count_after, false), kCompareCountWidth},
                     {SizeText(row.bytes_before), kCompareSizeWidth},
                     {SizeText(row.bytes_after), kCompareSizeWidth},
                     {DifferenceText(row.bytes_before, row.bytes_after, true), kCompareSizeWidth}});
    text += line_end;
  }
  return text;
}

std::string CompareTsvText(const std::vector<CompareRow>& rows, std::string_view line_end) {
  std::string text =
      "拡張子\tファイル数(前)\tファイル数(後)\t差\tファイルサイズ(前)\tファイルサイズ(後)\t差";
  text += line_end;
  for (const CompareRow& row : rows) {
    // Keys go through TsvCell, and byte columns are written as exact decimals instead of SizeText.
    text += TsvCell(row.key) + '\t' + PlainDigits(row.count_before) + '\t' +
            PlainDigits(row.count_after) + '\t' +
            DifferenceText(row.count_before, row.count_after, false) + '\t' +
            row.bytes_before.ToDecimal() + '\t' + row.bytes_after.ToDecimal() + '\t' +
            DifferenceText(row.bytes_before, row.bytes_after, false);
    text += line_end;
  }
  return text;
}

std::string CompareJsonText(const std::vector<CompareRow>& rows, bool keys_are_categories) {
  std::string out = "{\n  \"rows\": [";
  bool first = true;
  for (const CompareRow& row : rows) {
    out += first ? "\n" : ",\n";
    first = false;
    // Bytes are written as exact 128-bit decimals. raw_key appears only for a key that is not
    // valid UTF-8.
    out += "    {\"key\": " + JsonString(row.key) + CategoryMember(row.key, keys_are_categories) +
           ", \"count_before\": " + PlainDigits(row.count_before) +
           ", \"count_after\": " + PlainDigits(row.count_after) +
           ", \"bytes_before\": " + row.bytes_before.ToDecimal() +
           ", \"bytes_after\": " + row.bytes_after.ToDecimal() +
           RawBytesMember("raw_key", row.key) + "}";
  }
  // With no rows, the output is "rows": [] on one line.
  out += first ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

}  // namespace kestrum
