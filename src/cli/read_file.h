#pragma once

#include <string>

namespace kestrum {

// Reads the whole file named by `path` (UTF-8, whatever the system's code page) into `out`.
// 0, or the system's error number.
int ReadWholeFile(const std::string& path, std::string& out);

}  // namespace kestrum
