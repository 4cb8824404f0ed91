#pragma once

#include <string>
#include <vector>

namespace kestrum {

// The logical drives, as roots that end in "\": "C:\", "D:\", ...
std::vector<std::wstring> LogicalDrives();

// The working directory, without the "\\?\" that a long one may carry.
std::wstring CurrentDirectory();

// `path` without a leading "\\?\" ("\\?\UNC\server" gives "\\server").
std::wstring WithoutLongPathPrefix(const std::wstring& path);

// The root of the drive that holds an absolute path: "C:\" for "C:\x\y", "\\server\share\" for a
// network path.
std::wstring DriveOf(const std::wstring& path);

// False for a drive with no medium, a lost network drive and the like.
bool DriveIsReadable(const std::wstring& root);

}  // namespace kestrum
