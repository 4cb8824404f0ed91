/*
 * Win32 drive and path queries as std::wstring helpers: listing logical drive roots, reading the
 * working directory, removing the long-path prefix, finding the root of an absolute path, and
 * probing whether a drive can be read. Each function stands alone; CurrentDirectory removes the
 * prefix through WithoutLongPathPrefix.
 */
#include "window/win32/drive_list_win32.h"

#include <windows.h>

namespace kestrum {

std::vector<std::wstring> LogicalDrives() {
  // The first call returns the size needed. The buffer then holds roots separated by nulls and
  // ends with an empty string, where the loop stops.
  std::wstring buffer(GetLogicalDriveStringsW(0, nullptr), L'\0');
  const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
  std::vector<std::wstring> drives;
  for (std::size_t start = 0; start < length;) {
    const std::size_t end = buffer.find(L'\0', start);
    if (end == std::wstring::npos || end == start) break;
    drives.push_back(buffer.substr(start, end - start));
    start = end + 1;
  }
  return drives;
}

std::wstring CurrentDirectory() {
  std::wstring buffer;
  // The directory can change between the two calls: ask until it fits.
  for (DWORD size = MAX_PATH;;) {
    buffer.resize(size);
    const DWORD length = GetCurrentDirectoryW(size, buffer.data());
    if (length == 0) return {};
    // When the buffer is too small, the length is the size needed including the null, so the next
    // pass uses it.
    if (length < size) {
      buffer.resize(length);
      return WithoutLongPathPrefix(buffer);
    }
    size = length;
  }
}

std::wstring WithoutLongPathPrefix(const std::wstring& path) {
  // Removing the 8 characters of "\\?\UNC\" and adding back "\\" turns "\\?\UNC\server\share" into
  // "\\server\share".
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
}

std::wstring DriveOf(const std::wstring& path) {
  if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2) + L'\\';
  if (path.starts_with(L"\\\\")) {
    // \\server\share\ : the root ends after the share's name.
    const std::size_t server_end = path.find(L'\\', 2);
    // A bare "\\server" gives "\\server\".
    if (server_end == std::wstring::npos) return path + L'\\';
    const std::size_t share_end = path.find(L'\\', server_end + 1);
    return share_end == std::wstring::npos ? path + L'\\' : path.substr(0, share_end + 1);
  }
  // Any other form, such as a relative path, comes back unchanged.
  return path;
}

bool DriveIsReadable(const std::wstring& root) {
  WIN32_FIND_DATAW data;
  // For example, "D:\" gives the pattern "D:\*".
  const HANDLE find = FindFirstFileExW((root + L'*').c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, 0);
  if (find != INVALID_HANDLE_VALUE) {
    FindClose(find);
    return true;
  }
  // An empty drive has no entry at all, and that is no fault.
  return GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace kestrum
