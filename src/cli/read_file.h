#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kestrum {

// Reads the file named by `path` (UTF-8, whatever the system's code page) into `out`, a piece at
// a time, until its end or until `go_on`, asked after every piece with all read so far, says no.
// 0, or the system's error number.
int ReadWholeFile(const std::string& path, std::string& out,
                  const std::function<bool(std::string_view)>& go_on);

// Creates or truncates the file named by `path` and writes `text` to it whole; 0, or the system's
// error number (also when the file could not be closed, as a full disk may report only then).
int WriteWholeFile(const std::string& path, std::string_view text);

}  // namespace kestrum
