#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrum {

// Where a walk starts. `open` is the directory as given: a relative one is opened relative to the
// working directory, so that "." works however deep or unsearchable the way to it is. `shown` is
// what every text shows: absolute where the working directory can be named, in working form.
struct RootPath {
  std::string open;
  std::string shown;
};

// The one rule for the command line and the window.
RootPath ResolveRoot(std::string_view directory);

// A path in working form: exactly one separator at the end, no doubled separators and no "."
// steps ("DIR//" gives "DIR/", "//" gives "/", "." gives "./").
std::string WorkingPath(std::string_view path);

// The working directory's absolute path, when the system can name it.
std::optional<std::string> WorkingDirectory();

}  // namespace kestrum
