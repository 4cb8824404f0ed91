#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/name_list.h"

namespace kestrum {

// How the platform spells paths, for patterns on them.
struct PathRules {
  bool backslash_separates = false;  // then "\" is a separator, not an escape
  bool ignore_case = false;          // by the simple lower-casing of keys
};
// The rules of the platform the build chose.
extern const PathRules kPlatformPathRules;

// A glob on a path below the walk's root: "*" and "?" match any character, the separator too,
// "[...]" one of a set ("[!...]" none of it), "\" escapes where it is no separator. A character is
// a UTF-8 sequence, or a byte that does not decode. A pattern ending in a separator matches
// directories only.
class ExcludePattern {
 public:
  ExcludePattern(std::string_view text, PathRules rules);

  // `path` as PatternCharacters gives it.
  bool Matches(std::u32string_view path, bool is_directory) const;

 private:
  struct Token {
    enum Kind : std::uint8_t { kLiteral, kAny, kStar, kSet } kind;
    bool negated = false;
    char32_t character = 0;         // kLiteral
    std::uint32_t first_range = 0;  // kSet: ranges_[first_range, last_range)
    std::uint32_t last_range = 0;
  };
  struct Range {
    char32_t low;
    char32_t high;
  };

  bool ParseSet(const std::u32string& pattern, std::size_t& open);
  bool TokenMatches(const Token& token, char32_t c) const;

  PathRules rules_;
  bool directories_only_ = false;
  std::vector<Token> tokens_;
  std::vector<Range> ranges_;
};

// The path's characters as patterns see them: undecodable bytes stand apart from every code point,
// separators are "/", and case is folded where the rules ask.
void PatternCharacters(std::string_view path, PathRules rules, std::u32string& out);

// True when `pattern` matches `relative_path`, a file's or (with `is_directory`) a directory's.
bool ExcludePatternMatches(std::string_view pattern, std::string_view relative_path,
                           bool is_directory = false, PathRules rules = {});

struct WalkFilterOptions {
  // Globs on the path relative to the root; a match leaves the entry out of the walk.
  std::vector<std::string> exclude;
  // Allocated bytes instead of lengths, and every hard-linked file once.
  bool disk_usage = false;
  // Directories on another device than the root's are not entered.
  bool one_file_system = false;
  // Only files of this key are statted and tallied; others are left out unseen.
  std::optional<std::string> only_key;
};

// What the walk leaves out. Judging an entry is const and reads nothing shared, so the walk's
// read-ahead workers judge the entries of the directories they list, each on its own thread.
class WalkFilter {
 public:
  WalkFilter() = default;  // leaves nothing out
  explicit WalkFilter(WalkFilterOptions options, PathRules rules = kPlatformPathRules);

  enum class Verdict : std::uint8_t {
    kKeep,
    kOtherKey,  // a file of another key than the one asked for: not counted as excluded
    kExcluded,  // matched a pattern
  };

  // Whether listings need judging at all, and whether judging needs each directory's path.
  bool JudgesEntries() const { return !patterns_.empty() || options_.only_key.has_value(); }
  bool NeedsPaths() const { return !patterns_.empty(); }
  bool DiskUsage() const { return options_.disk_usage; }
  bool OneFileSystem() const { return options_.one_file_system; }

  // `directory` is relative to the root and ends in the platform's separator, or is empty for
  // the root; `kind` is kFile or kDirectory (anything else is kept: the walk ignores it).
  Verdict Judge(std::string_view directory, std::string_view name, EntryKind kind) const;

 private:
  WalkFilterOptions options_;
  PathRules rules_;
  std::vector<ExcludePattern> patterns_;
};

}  // namespace kestrum
