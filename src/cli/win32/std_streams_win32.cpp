#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cwchar>
#include <optional>
#include <string>
#include <unordered_map>

#include "cli/std_streams.h"
#include "text/unicode.h"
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

// Whether standard error's console acts on escapes. Set once at start, before any other thread
// runs; read by the main thread alone.
bool g_error_console_escapes = false;

// Consoles before Windows 10 (and some since, by a setting) refuse the mode: they would show
// the escapes as text.
bool EnableEscapes(HANDLE console) {
  DWORD mode = 0;
  if (!GetConsoleMode(console, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
         GetConsoleMode(console, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// A code page other than 932 and UTF-8, through the system's converter. Only bytes that read
// back as the very character are written: the best fit Windows would pick otherwise ("a" for
// "ä" in some) reads as another text.
class SystemCodePage final : public TextEncoding {
 public:
  explicit SystemCodePage(UINT code_page) : code_page_(code_page) {}

  std::string Name() const override { return "code page " + std::to_string(code_page_); }

  bool Append(std::string& out, char32_t code_point) const override {
    auto [known, inserted] = known_.try_emplace(code_point);
    if (inserted) known->second = Convert(code_point);
    if (!known->second) return false;
    out += *known->second;
    return true;
  }

 private:
  std::optional<std::string> Convert(char32_t code_point) const {
    std::string utf8;
    AppendUtf8(utf8, code_point);
    const std::u16string units = Utf8ToUtf16(utf8);
    const auto* wide = reinterpret_cast<const wchar_t*>(units.data());
    const int length = static_cast<int>(units.size());
    char bytes[16];
    const int written =
        WideCharToMultiByte(code_page_, 0, wide, length, bytes, sizeof bytes, nullptr, nullptr);
    if (written <= 0) return std::nullopt;
    wchar_t back[4];
    const int read = MultiByteToWideChar(code_page_, 0, bytes, written, back, 4);
    if (read != length || std::wmemcmp(back, wide, static_cast<std::size_t>(length)) != 0)
      return std::nullopt;
    return std::string(bytes, static_cast<std::size_t>(written));
  }

  UINT code_page_;
  // Each character is converted once: a result of a million rows repeats few of them. Used by
  // the main thread alone.
  mutable std::unordered_map<char32_t, std::optional<std::string>> known_;
};

}  // namespace

// The C runtime gives a closed standard stream no number that a later open could take. Its
// text mode would turn every LF into CR LF: the result's bytes go out as they are.
void GuardStandardStreams() {
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  // The progress line clears itself with the escapes a Windows 10 console understands.
  g_error_console_escapes = EnableEscapes(HandleOf(StdStream::kErr));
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

bool TakesText(StdStream stream) { return IsConsole(HandleOf(stream)); }

// The code page the console reads bytes in; a process without a console takes the one a console
// would have, the system's OEM code page.
const TextEncoding& DefaultOutputEncoding() {
  UINT code_page = GetConsoleOutputCP();
  if (code_page == 0) code_page = GetOEMCP();
  if (code_page == 932) return Cp932Encoding();
  if (code_page == CP_UTF8) return Utf8Encoding();
  static const SystemCodePage system(code_page);
  return system;
}

bool TerminalTakesEscapes(StdStream stream) {
  return stream == StdStream::kErr ? g_error_console_escapes
                                   : EnableEscapes(HandleOf(StdStream::kOut));
}

}  // namespace kestrum
