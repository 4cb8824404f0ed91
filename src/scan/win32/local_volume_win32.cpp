// Whether the folder's volume can be read directly: the process must be elevated (only an
// administrator may open "\\.\C:"), and the volume a local NTFS one with a drive letter.
#include <windows.h>

#include <string>

#include "scan/ntfs/local_volume.h"
#include "text/utf16.h"

namespace kestrum {
namespace {

std::wstring Wide(std::string_view utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string Narrow(const std::wstring& wide) {
  return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

bool IsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool known =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
  CloseHandle(token);
  return known && elevation.TokenIsElevated != 0;
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring full(needed, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) return {};
  full.resize(got);
  return full;
}

bool IsDriveRoot(const std::wstring& root) {
  return root.size() == 3 && root[1] == L':' && root[2] == L'\\';
}

}  // namespace

std::optional<LocalVolume> FindLocalNtfsVolume(std::string_view directory, std::string& why) {
  if (!IsElevated()) {
    why = "not run as administrator";
    return std::nullopt;
  }
  const std::wstring full = FullPath(Wide(directory));
  wchar_t root[MAX_PATH + 1] = {};
  if (full.empty() || !GetVolumePathNameW(full.c_str(), root, MAX_PATH)) {
    why = "the folder's volume is unknown";
    return std::nullopt;
  }
  const std::wstring volume(root);
  if (!IsDriveRoot(volume)) {
    why = "the folder's volume has no drive letter of its own";
    return std::nullopt;
  }
  const UINT type = GetDriveTypeW(volume.c_str());
  if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) {
    why = "the folder is not on a local drive";
    return std::nullopt;
  }
  wchar_t file_system[MAX_PATH + 1] = {};
  if (!GetVolumeInformationW(volume.c_str(), nullptr, 0, nullptr, nullptr, nullptr, file_system,
                             MAX_PATH) ||
      std::wstring(file_system) != L"NTFS") {
    why = "the volume is not NTFS";
    return std::nullopt;
  }
  // "C:\data\x" below "C:\": the path inside the volume keeps its leading separator.
  const std::size_t prefix = full.size() >= volume.size() ? volume.size() - 1 : 2;
  return LocalVolume{Narrow(volume.substr(0, 2)), Narrow(full.substr(prefix))};
}

}  // namespace kestrum
