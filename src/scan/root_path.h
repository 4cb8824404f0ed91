#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrum {

// Where a walk starts. `open` is what is opened: a relative directory as given, so that it opens
// relative to the working directory however deep or unsearchable the way to it is, and so is an
// absolute one at or below the working directory. `shown` is what every text shows: absolute
// where the working directory can be named, in working form.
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
