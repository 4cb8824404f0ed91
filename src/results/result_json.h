#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scan/tally.h"

namespace kestrum {

// The result for scripts: root, whether the walk was stopped, counts and rows with exact integers.
// `excluded`, when given, is written after the skipped count. Every row names its category;
// rows of a tally regrouped by category are their own.
std::string JsonText(const Tally& tally, std::string_view root, bool stopped,
                     std::optional<std::uint64_t> excluded = std::nullopt,
                     bool keys_are_categories = false);

// `, "category": "…"` for a row key.
std::string CategoryMember(std::string_view key, bool keys_are_categories = false);

// A JSON string literal; malformed UTF-8 becomes U+FFFD, control characters are escaped.
std::string JsonString(std::string_view text);

// For a text that is not valid UTF-8: `, "NAME": "…"` holding its bytes, each one that does not
// decode as "\xHH" and a backslash as "\\", so that texts shown alike as U+FFFD stay apart and
// their bytes can be rebuilt. Empty for a text that decodes.
std::string RawBytesMember(std::string_view name, std::string_view text);

}  // namespace kestrum
