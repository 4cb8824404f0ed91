#pragma once

#include <string_view>

namespace kestrum {

// Columns that `text` takes in the result list: its byte count in code page 932. A
// character that code page lacks takes two columns when East Asian Wide or Fullwidth.
int DisplayWidth(std::string_view text);

// The same rule for one code point.
int CodePointWidth(char32_t code_point);

}  // namespace kestrum
