// An image file, or a volume itself ("X:" opens "\\.\X:" read-only), read with ReadFile at
// explicit offsets. A volume takes whole sectors only: its sector size is the alignment.
#include <windows.h>
#include <winioctl.h>

#include <cerrno>
#include <string>

#include "scan/ntfs/byte_source.h"
#include "scan/win32/win32_errors.h"
#include "text/utf16.h"

namespace kestrum {
namespace {

// Accepts "X:", "X:\" or "X:/" with an ASCII letter: "c:/" loses its slash and passes at size 2,
// while "C:\dir" (size 6) fails and is opened as an image file.
bool IsDriveLetter(std::string_view path) {
  if (path.size() == 3 && (path[2] == '\\' || path[2] == '/')) path.remove_suffix(1);
  return path.size() == 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Falls back to 512 when the geometry query fails or reports a size outside 512 to 4096.
std::uint32_t SectorSize(HANDLE volume) {
  DISK_GEOMETRY geometry{};
  DWORD returned = 0;
  if (DeviceIoControl(volume, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry,
                      &returned, nullptr) &&
      geometry.BytesPerSector >= 512 && geometry.BytesPerSector <= 4096) {
    return geometry.BytesPerSector;
  }
  return 512;
}

class Win32ByteSource final : public ByteSource {
 public:
  Win32ByteSource(HANDLE handle, std::uint32_t alignment)
      : handle_(handle), alignment_(alignment) {}
  ~Win32ByteSource() override { CloseHandle(handle_); }
  Win32ByteSource(const Win32ByteSource&) = delete;
  Win32ByteSource& operator=(const Win32ByteSource&) = delete;

  // Loops until `out` is full, since one ReadFile may return fewer bytes: each request is capped
  // at 1 GiB so it fits a DWORD, the 64-bit offset is split into the OVERLAPPED halves, and a read
  // of zero bytes returns EIO so a short source cannot loop forever.
  int ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    while (!out.empty()) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 30));
      DWORD got = 0;
      if (!ReadFile(handle_, out.data(), want, &got, &at)) return SystemError(GetLastError());
      if (got == 0) return EIO;
      out = out.subspan(got);
      offset += got;
    }
    return 0;
  }

  std::uint32_t Alignment() const override { return alignment_; }

 private:
  HANDLE handle_;
  std::uint32_t alignment_;
};

}  // namespace

int OpenByteSource(std::string_view path, std::unique_ptr<ByteSource>& out) {
  const bool volume = IsDriveLetter(path);
  // Only the first two characters are kept for a volume, so "D:\" opens "\\.\D:".
  const std::u16string name =
      Utf8ToUtf16(volume ? "\\\\.\\" + std::string(path.substr(0, 2)) : std::string(path));
  const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(name.c_str()), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return SystemError(GetLastError());
  // An image file reads at any byte, hence alignment 1.
  out = std::make_unique<Win32ByteSource>(handle, volume ? SectorSize(handle) : 1);
  return 0;
}

}  // namespace kestrum
