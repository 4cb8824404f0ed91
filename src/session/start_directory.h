#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "scan/file_system.h"

namespace kestrum {

// Whether the directory list shows the folder `name` inside the folder `folder`.
using ListShowsFolder = std::function<bool(const std::string& folder, std::string_view name)>;

// The directory a window opens on, given the one it was started in: `path` itself, or, when the
// directory list cannot show a step of it (a hidden folder, or one below a hidden folder), the
// nearest ancestor that it shows. 計算 walks what the list selects, and the list could not
// select `path`. `root` is the start of `path` that names its volume ("/", "C:\"), ending in a
// separator; the list always shows it.
std::string ShownStartDirectory(std::string_view root, std::string_view path,
                                const ListShowsFolder& shows);

// The same, for a list that leaves out what the walk leaves out: a step is shown when its
// parent's listing names it, or when the parent cannot be listed (nothing tells it is hidden).
std::string ShownStartDirectory(std::string_view root, std::string_view path, FileSystem& fs);

}  // namespace kestrum
