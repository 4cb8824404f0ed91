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
  RootPath root{std::string(directory), {}};
  if (IsAbsolute(directory)) {
    root.shown = WorkingPath(directory);
  } else if (const auto working = WorkingDirectory()) {
    root.shown = WorkingPath(*working + kSeparator + std::string(directory));
  } else {
    root.shown = WorkingPath(directory);
  }
  return root;
}

}  // namespace kestrum
