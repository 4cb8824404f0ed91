#include "scan/root_path.h"

namespace kestrum {
namespace {

constexpr char kSeparator = '/';

bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == kSeparator; }

}  // namespace

std::string WorkingPath(std::string_view path) {
  std::string out;
  if (IsAbsolute(path)) out += kSeparator;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find(kSeparator, start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view step = path.substr(start, end - start);
    if (!step.empty() && step != ".") {
      out += step;
      out += kSeparator;
    }
    start = end + 1;
  }
  if (out.empty()) out = "./";
  return out;
}

RootPath ResolveRoot(std::string_view directory) {
  const auto working = WorkingDirectory();
  RootPath root{std::string(directory), {}};
  if (!IsAbsolute(directory)) {
    root.shown = WorkingPath(working ? *working + kSeparator + root.open : root.open);
    return root;
  }
  root.shown = WorkingPath(directory);
  // At or below the working directory (the window's start), open relative to it too: the way
  // down from the top may be longer than the system allows, or closed to the user.
  if (working) {
    const std::string base = WorkingPath(*working);
    if (base.size() > 1 && root.shown.starts_with(base)) {
      root.open = "./" + root.shown.substr(base.size());
    }
  }
  return root;
}

}  // namespace kestrum
