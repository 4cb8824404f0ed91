#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "cli/std_streams.h"
#include "text/utf16.h"

namespace kestrum {
namespace {

int FdOf(StdStream stream) { return stream == StdStream::kOut ? 1 : 2; }

HANDLE HandleOf(StdStream stream) {
  return GetStdHandle(stream == StdStream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// A console shows UTF-16 whatever its code page; bytes written to it would be read as code
// page 932.
int WriteConsole(HANDLE console, std::string_view text) {
  const std::u16string wide = Utf8ToUtf16(text);
  const auto* units = reinterpret_cast<const wchar_t*>(wide.data());
  std::size_t left = wide.size();
  while (left > 0) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(left, 16384));
    DWORD written = 0;
    if (!WriteConsoleW(console, units, chunk, &written, nullptr) || written == 0) return EIO;
    units += written;
    left -= written;
  }
  return 0;
}

void EnableEscapes(HANDLE console) {
  DWORD mode = 0;
  if (GetConsoleMode(console, &mode)) {
    SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

}  // namespace

// The C runtime gives a closed standard stream no number that a later open could take. Its
// text mode would turn every LF into CR LF: the result's bytes go out as they are.
void GuardStandardStreams() {
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  // The progress line clears itself with the escapes a Windows 10 console understands.
  EnableEscapes(HandleOf(StdStream::kErr));
}

int WriteAll(StdStream stream, std::string_view text) {
  if (const HANDLE handle = HandleOf(stream); IsConsole(handle)) return WriteConsole(handle, text);
  const int fd = FdOf(stream);
  while (!text.empty()) {
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(text.size(), INT_MAX));
    const int written = ::_write(fd, text.data(), chunk);
    if (written > 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written == 0) return EIO;
    if (errno == EINTR) continue;
    return errno;
  }
  return 0;
}

bool IsTerminal(StdStream stream) { return IsConsole(HandleOf(stream)); }

}  // namespace kestrum
