#include "window/drive_list.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>
#include <set>

#include "scan/file_system.h"

namespace kestrum {
namespace {

// Mounts that are no volume of the user's, beside the pseudo file systems: the boot-time root
// and the desktop's own FUSE services.
bool IsNoVolume(const QByteArray& type) {
  static const std::set<QByteArray> kNoVolume = {"rootfs", "fuse.gvfsd-fuse", "fuse.portal"};
  return IsSystemFileSystemType(type.toStdString()) || kNoVolume.contains(type);
}

bool IsUnder(const QString& root, const QString& folder) {
  return root == folder || root.startsWith(folder + u'/');
}

bool InSystemFolder(const QString& root) {
  static const QStringList kSystemFolders = {"/proc",    "/sys",      "/dev", "/run",
                                             "/var/run", "/var/lock", "/snap"};
  return std::any_of(kSystemFolders.begin(), kSystemFolders.end(),
                     [&](const QString& folder) { return IsUnder(root, folder); });
}

bool IsBlockDevice(const QByteArray& device) { return device.startsWith("/dev/"); }

// Read-only mounts of things that are not disks are sandbox plumbing (images, snaps, tool
// folders); a read-only disk such as a CD stays.
bool IsSandboxMount(const MountedVolume& volume) {
  return volume.read_only && (!IsBlockDevice(volume.device) || volume.type == "squashfs");
}

}  // namespace

std::vector<MountedVolume> MountedVolumes() {
  std::vector<MountedVolume> volumes;
  for (const QStorageInfo& info : QStorageInfo::mountedVolumes()) {
    if (!info.isValid() || !info.isReady()) continue;
    if (!QFileInfo(info.rootPath()).isDir()) continue;  // a file bind-mounted over another
    volumes.push_back({info.rootPath(), info.device(), info.fileSystemType(), info.isReadOnly()});
  }
  return volumes;
}

QStringList DriveRoots(const std::vector<MountedVolume>& volumes) {
  std::vector<const MountedVolume*> kept;
  for (const MountedVolume& volume : volumes) {
    if (IsNoVolume(volume.type) || InSystemFolder(volume.root) || IsSandboxMount(volume)) continue;
    kept.push_back(&volume);
  }
  // A disk mounted at several places shows once, at the mount point nearest the root.
  std::stable_sort(kept.begin(), kept.end(), [](const MountedVolume* a, const MountedVolume* b) {
    return a->root.size() < b->root.size();
  });
  std::set<QByteArray> seen_devices;
  QStringList roots;
  for (const MountedVolume* volume : kept) {
    if (IsBlockDevice(volume->device) && !seen_devices.insert(volume->device).second) continue;
    if (!roots.contains(volume->root)) roots.push_back(volume->root);
  }
  roots.sort();
  return roots;
}

QString DriveOf(const QString& path, const QStringList& drives,
                const std::vector<MountedVolume>& volumes) {
  const auto holds = [&path](const QString& root) { return root == u"/" || IsUnder(path, root); };
  QString listed;
  for (const QString& drive : drives) {
    if (holds(drive) && drive.size() > listed.size()) listed = drive;
  }
  const MountedVolume* volume = nullptr;
  for (const MountedVolume& candidate : volumes) {
    if (holds(candidate.root) && (volume == nullptr || candidate.root.size() > volume->root.size()))
      volume = &candidate;
  }
  if (volume == nullptr || (!listed.isEmpty() && listed.size() >= volume->root.size()))
    return listed;
  for (const MountedVolume& same : volumes) {
    if (IsBlockDevice(volume->device) && same.device == volume->device &&
        drives.contains(same.root))
      return same.root;
  }
  return volume->root;
}

}  // namespace kestrum
