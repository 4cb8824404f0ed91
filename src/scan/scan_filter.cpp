/*
 * Compiles exclude globs into tokens and matches them against entry paths below the walk's root. A
 * pattern and a path are both decoded into 32-bit characters, with undecodable bytes placed above
 * every code point. Separators and case are folded by the same PathRules on both sides, so a
 * literal compares equal only when both were folded alike. WalkFilter compiles one ExcludePattern
 * per option string once, then judges each listed entry: first by extension key, then against
 * every pattern. It uses thread-local buffers, so callers on different threads share no scratch
 * state.
 */
#include "scan/scan_filter.h"

#include <string>

#include "scan/tally.h"
#include "text/unicode.h"

namespace kestrum {
namespace {

// Bytes that do not decode sit above every code point, each a character of its own.
constexpr char32_t kUndecodable = 0x110000;

void DecodeCharacters(std::string_view text, std::u32string& out) {
  out.clear();
  for (std::size_t pos = 0; pos < text.size();) {
    if (IsMalformedAt(text, pos)) {
      // Each bad byte becomes 0x110000 plus its value (byte 0xFF gives 0x1100FF), so bad bytes
      // stay distinct from one another and from every code point; pos moves one byte and decoding
      // resumes right after it.
      out.push_back(kUndecodable + static_cast<unsigned char>(text[pos++]));
    } else {
      out.push_back(DecodeUtf8(text, pos));
    }
  }
}

char32_t Folded(char32_t c, PathRules rules) {
  if (rules.backslash_separates && c == U'\\') return U'/';
  // Only real code points are lower-cased; undecodable characters are compared as they are.
  if (rules.ignore_case && c < kUndecodable) return SimpleLower(c);
  return c;
}

}  // namespace

void PatternCharacters(std::string_view path, PathRules rules, std::u32string& out) {
  DecodeCharacters(path, out);
  for (char32_t& c : out) c = Folded(c, rules);
}

ExcludePattern::ExcludePattern(std::string_view text, PathRules rules) : rules_(rules) {
  std::u32string p;
  DecodeCharacters(text, p);
  if (rules.backslash_separates) {
    // Separators are folded before tokens are parsed, so under these rules no backslash is left to
    // act as an escape.
    for (char32_t& c : p) c = c == U'\\' ? U'/' : c;
  }
  while (p.starts_with(U"./")) p.erase(0, 2);
  // "build/" names a directory, as in ignore files.
  while (p.size() > 1 && p.back() == U'/') {
    // "build//" becomes "build" with directories_only_ set; the size check keeps a lone "/" as a
    // literal.
    p.pop_back();
    directories_only_ = true;
  }
  const bool escapes = !rules.backslash_separates;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char32_t c = p[i];
    if (c == U'*') {
      // Consecutive stars collapse into one token: "**" matches exactly what "*" does, and Matches
      // keeps a single point to go back to.
      if (tokens_.empty() || tokens_.back().kind != Token::kStar) tokens_.push_back({Token::kStar});
    } else if (c == U'?') {
      tokens_.push_back({Token::kAny});
    } else if (c == U'[' && ParseSet(p, i)) {
      // ParseSet moved `i` onto the closing "]".
    } else if (escapes && c == U'\\' && i + 1 < p.size()) {
      // The escaped character is a literal even when it is "*", "?" or "["; a lone trailing
      // backslash falls to the branch below as a literal.
      tokens_.push_back({Token::kLiteral, false, Folded(p[++i], rules)});
    } else {
      tokens_.push_back({Token::kLiteral, false, Folded(c, rules)});
    }
  }
}

// A set at `open` ("[abc]", "[!a-z]", "]" first stands for itself); false when it is not closed,
// and then "[" stands for itself.
bool ExcludePattern::ParseSet(const std::u32string& p, std::size_t& open) {
  std::size_t i = open + 1;
  const bool negated = i < p.size() && (p[i] == U'!' || p[i] == U'^');
  if (negated) ++i;
  const auto first_range = static_cast<std::uint32_t>(ranges_.size());
  // The first member is taken even if it is "]", so "[]a]" holds "]" and "a".
  for (bool first = true; i < p.size() && (first || p[i] != U']'); first = false) {
    // A dash makes a range only when a non-"]" follows it; in "[a-]" the dash is a member.
    if (i + 2 < p.size() && p[i + 1] == U'-' && p[i + 2] != U']') {
      ranges_.push_back({Folded(p[i], rules_), Folded(p[i + 2], rules_)});
      i += 3;
    } else {
      ranges_.push_back({Folded(p[i], rules_), Folded(p[i], rules_)});
      ++i;
    }
  }
  if (i >= p.size()) {
    // Ranges pushed for the unclosed set are dropped, so the spans of earlier sets stay valid.
    ranges_.resize(first_range);
    return false;
  }
  tokens_.push_back(
      {Token::kSet, negated, 0, first_range, static_cast<std::uint32_t>(ranges_.size())});
  open = i;
  return true;
}

bool ExcludePattern::TokenMatches(const Token& token, char32_t c) const {
  switch (token.kind) {
    case Token::kLiteral:
      return token.character == c;
    case Token::kAny:
      return true;
    case Token::kSet: {
      bool in = false;
      for (std::uint32_t r = token.first_range; r < token.last_range && !in; ++r)
        in = ranges_[r].low <= c && c <= ranges_[r].high;
      // Negation flips membership: a character in no range matches "[!...]".
      return in != token.negated;
    }
    case Token::kStar:
      break;
  }
  return false;
}

// "*" matches the separator too, so the last star met is the only one to go back to.
bool ExcludePattern::Matches(std::u32string_view path, bool is_directory) const {
  // Files are rejected by a directory-only pattern before any matching.
  if (directories_only_ && !is_directory) return false;
  // On a mismatch after a star, the star takes one more character and matching resumes after it.
  // For "*.o" on "a.b.o", the "." fails on 'a', then 'o' fails on 'b', and ".o" finally matches at
  // index 3.
  std::size_t t = 0, s = 0;
  std::size_t star_t = std::u32string_view::npos, star_s = 0;
  while (s < path.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::kStar) {
      star_t = t++;
      star_s = s;
    } else if (t < tokens_.size() && TokenMatches(tokens_[t], path[s])) {
      ++t;
      ++s;
    } else if (star_t == std::u32string_view::npos) {
      return false;
    } else {
      t = star_t + 1;
      s = ++star_s;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::kStar) ++t;
  // Only trailing stars may remain once the path is used up, so an empty pattern matches only an
  // empty path.
  return t == tokens_.size();
}

bool ExcludePatternMatches(std::string_view pattern, std::string_view relative_path,
                           bool is_directory, PathRules rules) {
  std::u32string path;
  PatternCharacters(relative_path, rules, path);
  // The pattern is compiled again on every call.
  return ExcludePattern(pattern, rules).Matches(path, is_directory);
}

WalkFilter::WalkFilter(WalkFilterOptions options, PathRules rules)
    : options_(std::move(options)), rules_(rules) {
  for (const std::string& pattern : options_.exclude) patterns_.emplace_back(pattern, rules);
}

WalkFilter::Verdict WalkFilter::Judge(std::string_view directory, std::string_view name,
                                      EntryKind kind) const {
  if (kind != EntryKind::kFile && kind != EntryKind::kDirectory) return Verdict::kKeep;
  if (options_.only_key && kind == EntryKind::kFile) {
    // Thread-local, as workers judge concurrently; buffers keep their capacity between calls.
    thread_local std::string key;
    ExtensionKeyInto(name, key);
    // Only files are checked against the key; directories pass, so the walk still goes into them.
    if (key != *options_.only_key) return Verdict::kOtherKey;
  }
  if (patterns_.empty()) return Verdict::kKeep;
  thread_local std::string path;
  thread_local std::u32string characters;
  // `directory` is empty or ends in a separator, so "src/" plus "main.o" gives "src/main.o".
  path.assign(directory);
  path.append(name);
  PatternCharacters(path, rules_, characters);
  for (const ExcludePattern& pattern : patterns_) {
    if (pattern.Matches(characters, kind == EntryKind::kDirectory)) return Verdict::kExcluded;
  }
  return Verdict::kKeep;
}

}  // namespace kestrum
