// Reasons are the system's own words in the user's language: FormatMessageW in the user's
// default language, Japanese on Japanese Windows. An error the walk sets itself (a C library
// number) reads as the Win32 error that says the same.
#include <windows.h>

#include <cerrno>

#include "scan/error_text.h"
#include "scan/file_system.h"
#include "scan/win32/win32_errors.h"
#include "text/utf16.h"

namespace kestrum {
namespace {

std::optional<DWORD> Win32CodeSayingTheSame(int error) {
  if (error == kMovedDirectoryError) return ERROR_FILE_INVALID;  // "...no longer valid"
  switch (error) {
    case EPERM:
    case EACCES:
      return ERROR_ACCESS_DENIED;
    case ENOENT:
      return ERROR_PATH_NOT_FOUND;
    case EIO:
      return ERROR_READ_FAULT;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EBUSY:
      return ERROR_BUSY;
    case ENODEV:
      return ERROR_NOT_READY;
    case ENOTDIR:
      return ERROR_DIRECTORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case ECANCELED:
      return ERROR_CANCELLED;
    default:
      return std::nullopt;
  }
}

// The system's message without the line end it closes with; empty when it has none.
std::string SystemMessage(DWORD code) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (length == 0 || message == nullptr) return {};
  std::u16string text(reinterpret_cast<const char16_t*>(message), length);
  LocalFree(message);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
    text.pop_back();
  return Utf16ToUtf8(text);
}

}  // namespace

std::string ErrorText(int error) {
  auto code = Win32CodeOf(error);
  if (!code) code = Win32CodeSayingTheSame(error);
  if (code) {
    if (std::string text = SystemMessage(*code); !text.empty()) return text;
    return "Windows error " + std::to_string(*code);
  }
  return "Unknown error " + std::to_string(error);
}

}  // namespace kestrum
