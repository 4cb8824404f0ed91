// Directory listing on Windows: FindFirstFileExW on "\\?\" paths, so that paths past 260
// characters are walked exactly. The listing gives each file's length, so no file is opened.
// Safe to call from several threads at once: what a listing learns stays with its directory.
#include <windows.h>

#include <cerrno>
#include <string>
#include <unordered_map>

#include "scan/file_system.h"
#include "scan/scan_filter.h"
#include "scan/win32/win32_errors.h"
#include "text/utf16.h"

namespace kestrum {

const char kPathSeparator = '\\';
// Windows has no ESTALE; a number its C library leaves unused.
const int kMovedDirectoryError = 200;
// FindFirstFileExW tells lengths only; opening every file for more would cost each walk dearly.
const bool kListingTellsAllocation = false;
// NTFS names match without regard to case, by the same lower-casing as keys; both slashes
// separate.
const PathRules kPlatformPathRules = {.backslash_separates = true, .ignore_case = true};

bool IsSystemFileSystemType(std::string_view) { return false; }

int SystemError(unsigned long code) {
  switch (code) {
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    default:
      return code <= 0xFFFF ? kWin32ErrorBase + static_cast<int>(code) : EIO;
  }
}

std::optional<unsigned long> Win32CodeOf(int error) {
  if (error < kWin32ErrorBase || error > kWin32ErrorBase + 0xFFFF) return std::nullopt;
  return static_cast<unsigned long>(error - kWin32ErrorBase);
}

namespace {

int LastError() { return SystemError(GetLastError()); }

std::wstring Wide(std::string_view utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string Narrow(const wchar_t* wide) {
  std::u16string_view units(reinterpret_cast<const char16_t*>(wide));
  return Utf16ToUtf8(units);
}

bool IsHidden(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

// Symbolic links, junctions and volume mount points name another place: never entered nor
// tallied. Other reparse points (cloud placeholders and the like) are the files they stand for.
// A reparse point without a tag (Wine shows a Unix symbolic link so) is taken for a link.
bool IsNameSurrogate(DWORD attributes, DWORD reparse_tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (reparse_tag == 0 || IsReparseTagNameSurrogate(reparse_tag));
}

bool IsVolumeRoot(const std::wstring& prefix) {
  return prefix.size() >= 3 && prefix[prefix.size() - 2] == L':';
}

// The "\\?\" form of a path, ending in one separator.
int ExtendedPrefix(std::string_view path, std::wstring& out) {
  std::wstring wide = Wide(path);
  if (wide.rfind(L"\\\\?\\", 0) != 0) {
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return LastError();
    std::wstring full(needed, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (got == 0 || got >= needed) return got == 0 ? LastError() : EIO;
    full.resize(got);
    wide = full.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
  }
  while (wide.size() > 4 && wide.back() == L'\\') wide.pop_back();
  wide.push_back(L'\\');
  out = std::move(wide);
  return 0;
}

struct Listed {
  EntryKind kind;
  std::uint64_t length;
};

struct Directory {
  std::wstring prefix;  // "\\?\C:\dir\": the directory's path, ending in one separator
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Kind and length of every entry of its last listing, by name. Written by the one thread that
  // lists the directory; read, never changed, by the threads that take its lengths once the
  // listing is published.
  std::unordered_map<std::string, Listed> listed;
};

Directory* Dir(DirHandle handle) { return reinterpret_cast<Directory*>(handle); }

// Opens a directory; `own` (a child met in a listing) opens a reparse point itself, so that a
// link put in its place after the listing is seen, not followed.
int OpenDirectory(std::wstring prefix, bool own, DirHandle& out) {
  const std::wstring path = IsVolumeRoot(prefix) ? prefix : prefix.substr(0, prefix.size() - 1);
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (own ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION info;
  int error = GetFileInformationByHandle(handle, &info) ? 0 : LastError();
  if (error == 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) error = ENOTDIR;
  if (error == 0 && own && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool known = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag);
    // Where the tag cannot be read, the reparse point is taken for a link: never followed.
    if (!known || IsNameSurrogate(info.dwFileAttributes, tag.ReparseTag)) error = ELOOP;
  }
  if (error != 0) {
    CloseHandle(handle);
    return error;
  }
  out = reinterpret_cast<DirHandle>(new Directory{std::move(prefix), handle, {}});
  return 0;
}

class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (valid()) FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

class Win32FileSystem final : public FileSystem {
 public:
  explicit Win32FileSystem(unsigned threads) : threads_(threads) {}

  unsigned Threads() const override { return threads_; }

  int OpenRoot(std::string_view path, DirHandle& out) override {
    std::wstring prefix;
    if (const int error = ExtendedPrefix(path, prefix); error != 0) return error;
    return OpenDirectory(std::move(prefix), false, out);
  }

  int OpenChild(DirHandle parent, std::string_view name, DirHandle& out) override {
    return OpenDirectory(Dir(parent)->prefix + Wide(name) + L'\\', true, out);
  }

  int OpenAncestor(DirHandle dir, std::size_t levels, DirHandle& out) override {
    if (levels == 0) return EINVAL;
    std::wstring prefix = Dir(dir)->prefix;
    for (; levels > 0; --levels) {
      const std::size_t separator = prefix.rfind(L'\\', prefix.size() - 2);
      if (IsVolumeRoot(prefix) || separator == std::wstring::npos || separator < 4) return ENOENT;
      prefix.resize(separator + 1);
    }
    return OpenDirectory(std::move(prefix), false, out);
  }

  void Close(DirHandle dir) override {
    CloseHandle(Dir(dir)->handle);
    delete Dir(dir);
  }

  int Identify(DirHandle dir, DirIdentity& out) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(Dir(dir)->handle, &info)) return LastError();
    out.device = info.dwVolumeSerialNumber;
    out.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return 0;
  }

  // Windows has no pseudo file systems: its system entries carry the system attribute.
  bool IsSystemFileSystem(DirHandle) override { return false; }

  int ReadEntries(DirHandle dir, NameList& out,
                  const std::function<bool()>& between_reads) override {
    auto& listed = Dir(dir)->listed;
    listed.clear();
    const std::wstring pattern = Dir(dir)->prefix + L'*';
    WIN32_FIND_DATAW data;
    const FindHandle find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                           FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH));
    if (!find.valid()) {
      // A volume's root holds no "." entry: nothing found there is an empty listing.
      return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastError();
    }
    std::size_t since_pause = 0;
    do {
      Take(data, out, listed);
      if (between_reads && ++since_pause == kEntriesBetweenPauses) {
        since_pause = 0;
        if (!between_reads()) return ECANCELED;
      }
    } while (FindNextFileW(find.get(), &data));
    return GetLastError() == ERROR_NO_MORE_FILES ? 0 : LastError();
  }

  void StatEntries(DirHandle dir, const NameList& list, std::span<const std::uint32_t> indexes,
                   std::span<FileStat> out) override {
    const auto& listed = Dir(dir)->listed;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
      const auto found = listed.find(std::string(list.name(indexes[i])));
      // The listing tells no allocation and no links: a file occupies its length and counts with
      // every link.
      out[i] = found == listed.end()
                   ? FileStat{ENOENT, EntryKind::kOther, 0}
                   : FileStat{0, found->second.kind, found->second.length, found->second.length};
    }
  }

 private:
  static constexpr std::size_t kEntriesBetweenPauses = 4096;

  static void Take(const WIN32_FIND_DATAW& data, NameList& out,
                   std::unordered_map<std::string, Listed>& listed) {
    const wchar_t* name = data.cFileName;
    if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) return;
    if (IsHidden(data.dwFileAttributes)) return;
    if (IsNameSurrogate(data.dwFileAttributes, data.dwReserved0)) return;
    std::string utf8 = Narrow(name);
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      out.Add(utf8, EntryKind::kDirectory);
      listed.insert_or_assign(std::move(utf8), Listed{EntryKind::kDirectory, 0});
      return;
    }
    out.Add(utf8, EntryKind::kFile);
    listed.insert_or_assign(
        std::move(utf8),
        Listed{EntryKind::kFile, (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow});
  }

  unsigned threads_;
};

}  // namespace

std::unique_ptr<FileSystem> MakePlatformFileSystem(unsigned threads) {
  return std::make_unique<Win32FileSystem>(ScanThreads(threads));
}

}  // namespace kestrum
