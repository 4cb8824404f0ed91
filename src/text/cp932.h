#pragma once

#include <string>

namespace kestrum {

// Code page 932 from the core's own table (glibc's converter, generated), the same on every
// platform whatever converter it has.

// Bytes of the code point in code page 932, or 0 when the code page lacks it. Counts the
// characters written in place of others too (U+00A5 as "\"), as the code page measures them.
int Cp932Length(char32_t code_point);

// Appends the bytes of the code point in code page 932; false, appending nothing, when the code
// page holds no bytes that read back as this very code point.
bool AppendCp932(std::string& out, char32_t code_point);

}  // namespace kestrum
