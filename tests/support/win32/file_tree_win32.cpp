// Trees for tests on Windows, made with the Win32 calls on "\\?\" paths, so that a tree deeper
// than 260 characters is made and removed like any other.
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "environment.h"
#include "file_tree.h"
#include "open_file_limit.h"
#include "text/utf16.h"

namespace kestrum::testing {
namespace {

// Converts through UTF-16 and copies the code units one by one into wchar_t, which is 16 bits on
// Windows.
std::wstring Wide(const std::string& utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// Reads the wide buffer as char16_t, the same 16-bit unit, so no copy is needed before converting
// to UTF-8.
std::string Narrow(const wchar_t* wide, std::size_t length) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide), length));
}

// The "\\?\" form of an absolute path, "/" read as "\".
std::wstring Long(const std::string& path) {
  std::wstring wide = Wide(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  // A path already in "\\?\" form is kept as it is, so passing a result back through Long adds the
  // prefix only once; for example "C:/t/a" becomes "\\?\C:\t\a".
  return wide.rfind(L"\\\\?\\", 0) == 0 ? wide : L"\\\\?\\" + wide;
}

// Takes GetLastError while building the message, so the code reported is the one left by the
// failed call named first.
[[noreturn]] void Fail(const char* call, const std::string& path) {
  throw std::runtime_error(std::string(call) + " failed for " + path + ": error " +
                           std::to_string(GetLastError()));
}

void SetAttributes(const std::string& path, DWORD attributes) {
  if (!SetFileAttributesW(Long(path).c_str(), attributes)) Fail("SetFileAttributesW", path);
}

// Removes depth-first and ignores each failure. Every child is first set to normal attributes so
// that read-only, hidden or system items can be deleted. A directory that is a reparse point is
// removed as the link itself and never entered, so removal stays inside the tree.
void RemoveLong(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveLong(child);
      } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveDirectoryW(child.c_str());
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  // When the path cannot be removed as a directory but still exists, it is tried as a file, so a
  // file path given to RemoveTree is removed too.
  if (!RemoveDirectoryW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND &&
      GetLastError() != ERROR_PATH_NOT_FOUND) {
    DeleteFileW(path.c_str());
  }
}

}  // namespace

const std::size_t kLargeDirectoryFiles = 5000;

const bool kListingTellsLinks = false;

std::string MakeTempDirectory() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW returns the length without the terminator, or the size it needs when the buffer
  // is too small, so a length past MAX_PATH means the buffer was too small.
  if (length == 0 || length > MAX_PATH) Fail("GetTempPathW", "");
  const std::string base =
      Narrow(temp, length) + "kestrum-test-" + std::to_string(GetCurrentProcessId()) + "-";
  // Names join the process id, the tick count and the attempt number. Only ERROR_ALREADY_EXISTS is
  // retried, so two calls in the same tick still end with different folders.
  for (unsigned attempt = 0;; ++attempt) {
    const std::string path =
        base + std::to_string(GetTickCount64()) + "-" + std::to_string(attempt);
    if (CreateDirectoryW(Long(path).c_str(), nullptr)) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) Fail("CreateDirectoryW", path);
  }
}

// The unsigned argument is ignored here, and the parent must already exist.
void MakeDirectory(const std::string& path, unsigned) {
  if (!CreateDirectoryW(Long(path).c_str(), nullptr)) Fail("CreateDirectoryW", path);
}

void MakeDirectories(const std::string& path) {
  const std::wstring wide = Long(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
  // Past "\\?\C:\", each separator ends a folder that may be missing.
  for (std::size_t at = wide.find(L'\\', 7);; at = wide.find(L'\\', at + 1)) {
    const std::wstring folder = wide.substr(0, at);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      Fail("CreateDirectoryW", path);
    }
    if (at == std::wstring::npos) return;
  }
}

void WriteFile(const std::string& path, std::uint64_t length, unsigned) {
  const HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("CreateFileW", path);
  // At most 4096 bytes are written. A longer length is reached by moving the pointer and setting
  // the end, so for 10000 the file gets 4096 bytes, then is extended to 10000.
  const std::string content(static_cast<std::size_t>(std::min<std::uint64_t>(length, 4096)), 'k');
  DWORD written = 0;
  bool done =
      ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
      written == content.size();
  if (done && length > content.size()) {
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(length);
    done = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  }
  // The handle is closed before failing, so a failed write never leaves the file open.
  CloseHandle(file);
  if (!done) Fail("WriteFile", path);
}

// Whatever is left is reported on stderr rather than thrown, so cleanup never ends a test.
void RemoveTree(const std::string& path) {
  RemoveLong(Long(path));
  if (GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "could not remove %s\n", path.c_str());
  }
}

// Two files, one hidden and one system. The second argument is ignored on Windows.
void MakeUntalliedEntries(const std::string& dir, const std::string&) {
  WriteFile(dir + "\\hidden.jpg", 7, 0);
  SetAttributes(dir + "\\hidden.jpg", FILE_ATTRIBUTE_HIDDEN);
  WriteFile(dir + "\\system.jpg", 11, 0);
  SetAttributes(dir + "\\system.jpg", FILE_ATTRIBUTE_SYSTEM);
}

std::string MakeHiddenDirectory(const std::string& dir, const std::string& name) {
  const std::string path = dir + "\\" + name;
  MakeDirectory(path);
  SetAttributes(path, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
  return path;
}

void SetWindowsAttributes(const std::string& path, std::uint32_t attributes) {
  SetAttributes(path, attributes);
}

// Always throws, since there is nothing to make here.
void MakeFifo(const std::string& path) {
  throw std::runtime_error("Windows has no FIFO to make at " + path);
}

// Builds a chain of nested folders that all share one name. A one-byte mark.txt goes at every
// file_every-th level and at the deepest one, and the count is returned: levels 10 and file_every
// 4 give files at 4, 8 and 10, so 3.
std::uint64_t BuildChain(const std::string& root, const std::string& name, std::size_t levels,
                         std::size_t file_every) {
  std::string path = root;
  std::uint64_t files = 0;
  for (std::size_t level = 1; level <= levels; ++level) {
    path += "\\" + name;
    MakeDirectory(path);
    if (level % file_every == 0 || level == levels) {
      WriteFile(path + "\\mark.txt", 1);
      ++files;
    }
  }
  return files;
}

std::uint64_t MakeManyFiles(const std::string& dir, std::size_t count, std::size_t byte_every) {
  std::uint64_t bytes = 0;
  char name[32];
  for (std::size_t i = 0; i < count; ++i) {
    // Names run f0000000.e0, f0000001.e1 and on, the extensions cycling through seven keys.
    std::snprintf(name, sizeof name, "\\f%07zu.e%zu", i, i % 7);
    // Index 0 counts, so count 10 with byte_every 4 gives one-byte files at 0, 4 and 8, 3 bytes in
    // all. A byte_every of 0 leaves every file empty.
    const bool one_byte = byte_every != 0 && i % byte_every == 0;
    WriteFile(dir + name, one_byte ? 1 : 0);
    bytes += one_byte ? 1 : 0;
  }
  return bytes;
}

// No limit is set on Windows: the body just runs.
void WithOpenFileLimit(unsigned, const std::function<void()>& body) { body(); }

bool SetEnvironment(const char* name, const char* value) {
  // An empty value removes the variable from the C library's environment.
  if (_putenv_s(name, value != nullptr ? value : "") != 0) Fail("_putenv_s", name);
  // Tells whether the variable is left set: false for a null or empty value, since both remove it.
  return value == nullptr || *value != '\0';
}

}  // namespace kestrum::testing
