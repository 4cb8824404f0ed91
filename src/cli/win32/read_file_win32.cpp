/*
 * Reads and writes whole files named by UTF-8 paths, opening them through the wide Windows API and
 * returning 0 or the system error passed through SystemError.
 */
#include <windows.h>

#include <algorithm>

#include "cli/read_file.h"
#include "scan/win32/win32_errors.h"
#include "text/utf16.h"

namespace kestrum {

int ReadWholeFile(const std::string& path, std::string& out,
                  const std::function<bool(std::string_view)>& go_on) {
  const std::u16string units = Utf8ToUtf16(path);
  // Each UTF-16 unit is widened one by one into wchar_t, which is 16 bits on Windows, so
  // CreateFileW gets the same characters.
  const std::wstring wide(units.begin(), units.end());
  // The sharing flags let other processes read, write or delete the file while it is being read.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return SystemError(GetLastError());
  char buffer[65536];
  int error = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      error = SystemError(GetLastError());
      break;
    }
    // ReadFile succeeding with zero bytes marks the end of the file.
    if (got == 0) break;
    out.append(buffer, got);
    if (!go_on(out)) break;
  }
  CloseHandle(file);
  return error;
}

int WriteWholeFile(const std::string& path, std::string_view text) {
  const std::u16string units = Utf8ToUtf16(path);
  const std::wstring wide(units.begin(), units.end());
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return SystemError(GetLastError());
  int error = 0;
  while (!text.empty()) {
    DWORD put = 0;
    // Each WriteFile call takes at most 1 MiB, so the count always fits a DWORD; the loop carries
    // on from however many bytes were actually put.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
    if (!WriteFile(file, text.data(), chunk, &put, nullptr)) {
      error = SystemError(GetLastError());
      break;
    }
    text.remove_prefix(put);
  }
  if (!CloseHandle(file) && error == 0) error = SystemError(GetLastError());
  return error;
}

}  // namespace kestrum
