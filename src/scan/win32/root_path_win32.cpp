// Roots on Windows: "\" separates and "/" is read as one; a drive ("C:\") or a share
// ("\\server\share\") begins an absolute path. The system resolves "." and ".." by the text
// alone, so the shown root is the very directory the listing opens.
#include <windows.h>

#include <string>

#include "scan/root_path.h"
#include "text/utf16.h"

namespace kestrum {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The length of the part of `path` that says where it starts ("\\", "C:\", "C:", "\"), written
// in its working form to `out`.
std::size_t TakeStart(std::string_view path, std::string& out) {
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    out.assign(2, '\\');
    return 2;
  }
  if (path.size() >= 2 && path[1] == ':') {
    out = path.substr(0, 2);
    if (path.size() >= 3 && IsSeparator(path[2])) {
      out += '\\';
      return 3;
    }
    return 2;
  }
  if (!path.empty() && IsSeparator(path[0])) {
    out.assign(1, '\\');
    return 1;
  }
  return 0;
}

std::string FullPath(std::string_view directory) {
  const std::u16string units = Utf8ToUtf16(directory);
  const std::wstring wide(units.begin(), units.end());
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring full(needed, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) return {};
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(full.data()), got));
}

}  // namespace

std::string WorkingPath(std::string_view path) {
  std::string out;
  std::size_t start = TakeStart(path, out);
  while (start < path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view step = path.substr(start, end - start);
    if (!step.empty() && step != ".") {
      out += step;
      out += '\\';
    }
    start = end + 1;
  }
  if (out.empty() || out.back() == ':') out += ".\\";
  return out;
}

RootPath ResolveRoot(std::string_view directory) {
  RootPath root{std::string(directory), {}};
  const std::string full = FullPath(directory);
  root.shown = WorkingPath(full.empty() ? directory : std::string_view(full));
  return root;
}

std::optional<std::string> WorkingDirectory() {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring wide(needed, L'\0');
  const DWORD got = GetCurrentDirectoryW(needed, wide.data());
  if (got == 0 || got >= needed) return std::nullopt;
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), got));
}

}  // namespace kestrum
