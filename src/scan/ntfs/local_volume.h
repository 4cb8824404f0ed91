#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrum {

// A folder on a volume whose Master File Table this process may read in place of listing it.
struct LocalVolume {
  std::string source;  // what OpenByteSource opens: the volume ("C:")
  std::string inside;  // the folder's path inside the volume ("\data\photos")
};

// The volume of `directory` when its table can be read: on Windows, an elevated process and a
// local NTFS volume with a drive letter. Otherwise nullopt, and `why` says what is missing; where
// the platform never reads a table on its own, `why` stays empty.
std::optional<LocalVolume> FindLocalNtfsVolume(std::string_view directory, std::string& why);

}  // namespace kestrum
