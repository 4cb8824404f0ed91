#include "results/result_compare.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "results/result_json.h"
#include "results/result_table.h"
#include "text/display_width.h"
#include "text/number_text.h"
#include "text/unicode.h"

namespace kestrum {
namespace {

// A reader for the JSON this tool writes: objects, arrays, strings, whole numbers, literals.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  std::optional<SavedRun> Run(std::string& error) {
    SavedRun run;
    bool saw_rows = false;
    const bool ok = Object([&](std::string_view name) {
      if (name != "rows") return SkipValue();
      saw_rows = true;
      return Array([&] {
        TallyRow row;
        std::string raw;
        bool key = false, count = false, bytes = false, raw_key = false;
        const bool row_ok = Object([&](std::string_view field) {
          if (field == "key") return key = String(row.key);
          if (field == "raw_key") return raw_key = String(raw);
          if (field == "count") return count = Count(row.count);
          if (field == "bytes") return bytes = Number(row.size);
          return SkipValue();
        });
        if (!row_ok || !key || !count || !bytes) return Fail("a row without key, count or bytes");
        if (raw_key && !RawBytes(raw, row.key)) return Fail("bad raw_key");
        run.rows.push_back(std::move(row));
        return true;
      });
    });
    SkipSpace();
    if (ok && pos_ != text_.size()) Fail("text after the run");
    if (ok && !saw_rows && error_.empty()) Fail("no rows");
    if (!error_.empty() || !ok) {
      error = error_.empty() ? "malformed JSON" : error_;
      error += " (at byte " + std::to_string(pos_) + ")";
      return std::nullopt;
    }
    return run;
  }

 private:
  // A key that does not decode is saved as "\xHH" for each such byte and "\\" for a backslash.
  static bool RawBytes(std::string_view raw, std::string& out) {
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
        out += static_cast<char>(std::stoi(std::string(raw.substr(i + 2, 2)), nullptr, 16));
        i += 3;
      } else {
        return false;
      }
    }
    return true;
  }

  bool Fail(std::string_view why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  void SkipSpace() {
    while (pos_ < text_.size() &&
           std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos)
      ++pos_;
  }
  bool Take(char c) {
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  template <typename Member>
  bool Object(Member member) {
    if (!Take('{')) return Fail("expected an object");
    if (Take('}')) return true;
    do {
      std::string name;
      SkipSpace();
      if (!String(name) || !Take(':')) return Fail("expected a member");
      if (!member(std::string_view(name))) return false;
    } while (Take(','));
    return Take('}') || Fail("expected '}'");
  }

  template <typename Item>
  bool Array(Item item) {
    if (!Take('[')) return Fail("expected an array");
    if (Take(']')) return true;
    do {
      if (!item()) return false;
    } while (Take(','));
    return Take(']') || Fail("expected ']'");
  }

  bool Hex4(char32_t& out) {
    if (pos_ + 4 > text_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      out <<= 4;
      if (c >= '0' && c <= '9')
        out |= static_cast<char32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        out |= static_cast<char32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        out |= static_cast<char32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  bool Escape(std::string& out) {
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_++];
    const std::string_view simple = "\"\\/bfnrt";
    const std::string_view meant = "\"\\/\b\f\n\r\t";
    if (const auto at = simple.find(c); at != std::string_view::npos) {
      out += meant[at];
      return true;
    }
    char32_t cp = 0;
    if (c != 'u' || !Hex4(cp)) return false;
    if (cp >= 0xD800 && cp < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
      pos_ += 2;
      char32_t low = 0;
      if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(out, cp);
    return true;
  }

  bool String(std::string& out) {
    SkipSpace();
    if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("expected a string");
    ++pos_;
    out.clear();
    while (pos_ < text_.size() && text_[pos_] != '"') {
      if (text_[pos_] == '\\') {
        ++pos_;
        if (!Escape(out)) return Fail("bad escape");
      } else {
        out += text_[pos_++];
      }
    }
    if (pos_ >= text_.size()) return Fail("unterminated string");
    ++pos_;
    return true;
  }

  bool Number(Uint128& out) {
    SkipSpace();
    const std::size_t start = pos_;
    out = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      const Uint128 twice = out + out;
      const Uint128 eight = twice + twice + twice + twice;
      out = eight + twice + static_cast<std::uint64_t>(text_[pos_++] - '0');
      if (pos_ - start > 38) return Fail("number too large");
    }
    if (pos_ == start) return Fail("expected a whole number");
    return true;
  }

  bool Count(std::uint64_t& out) {
    Uint128 value;
    if (!Number(value)) return false;
    if (value.high() != 0) return Fail("count too large");
    out = value.low();
    return true;
  }

  bool SkipValue() {
    SkipSpace();
    if (pos_ >= text_.size()) return Fail("expected a value");
    const char c = text_[pos_];
    if (c == '{') return Object([this](std::string_view) { return SkipValue(); });
    if (c == '[') return Array([this] { return SkipValue(); });
    if (c == '"') {
      std::string ignored;
      return String(ignored);
    }
    for (std::string_view literal : {"true", "false", "null"}) {
      if (text_.substr(pos_, literal.size()) == literal) {
        pos_ += literal.size();
        return true;
      }
    }
    if (c == '-') ++pos_;
    Uint128 ignored;
    if (!Number(ignored)) return false;
    while (pos_ < text_.size() &&
           std::string_view("0123456789.eE+-").find(text_[pos_]) != std::string_view::npos)
      ++pos_;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

Uint128 Change(const CompareRow& row) {
  return row.bytes_after > row.bytes_before ? row.bytes_after - row.bytes_before
                                            : row.bytes_before - row.bytes_after;
}

constexpr std::string_view kCompareSeparator = " -- ";
constexpr int kCompareCountWidth = 7;
constexpr int kCompareSizeWidth = 17;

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
  return JsonReader(json).Run(error);
}

std::vector<CompareRow> CompareRuns(const SavedRun& before, const Tally& after) {
  std::map<std::string, CompareRow> by_key;
  for (const TallyRow& row : before.rows) {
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
  int name_width = 4;
  for (const CompareRow& row : rows)
    name_width = std::max(name_width, DisplayWidth(ShownText(row.key)));
  name_width += 2;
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
    text += TsvCell(row.key) + '\t' + PlainDigits(row.count_before) + '\t' +
            PlainDigits(row.count_after) + '\t' +
            DifferenceText(row.count_before, row.count_after, false) + '\t' +
            row.bytes_before.ToDecimal() + '\t' + row.bytes_after.ToDecimal() + '\t' +
            DifferenceText(row.bytes_before, row.bytes_after, false);
    text += line_end;
  }
  return text;
}

std::string CompareJsonText(const std::vector<CompareRow>& rows) {
  std::string out = "{\n  \"rows\": [";
  bool first = true;
  for (const CompareRow& row : rows) {
    out += first ? "\n" : ",\n";
    first = false;
    out += "    {\"key\": " + JsonString(row.key) +
           ", \"count_before\": " + PlainDigits(row.count_before) +
           ", \"count_after\": " + PlainDigits(row.count_after) +
           ", \"bytes_before\": " + row.bytes_before.ToDecimal() +
           ", \"bytes_after\": " + row.bytes_after.ToDecimal() + "}";
  }
  out += first ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

}  // namespace kestrum
