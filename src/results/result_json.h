#pragma once

#include <string>
#include <string_view>

#include "scan/tally.h"

namespace kestrum {

// The result for scripts: root, whether the walk was stopped, counts and rows with exact integers.
std::string JsonText(const Tally& tally, std::string_view root, bool stopped);

// A JSON string literal; malformed UTF-8 becomes U+FFFD, control characters are escaped.
std::string JsonString(std::string_view text);

}  // namespace kestrum
