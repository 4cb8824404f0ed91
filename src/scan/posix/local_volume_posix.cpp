#include "scan/ntfs/local_volume.h"

namespace kestrum {

// Linux lists folders fast enough; a table is read only when asked for with --ntfs.
std::optional<LocalVolume> FindLocalNtfsVolume(std::string_view, std::string& why) {
  why.clear();
  return std::nullopt;
}

}  // namespace kestrum
