#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace kestrum {

// A mounted volume as the system reports it.
struct MountedVolume {
  QString root;
  QByteArray device;
  QByteArray type;
  bool read_only = false;
};

std::vector<MountedVolume> MountedVolumes();

// The drive list: the mount points of real file systems, one per device, sorted. Pseudo file
// systems, system folders and read-only sandbox mounts are left out.
QStringList DriveRoots(const std::vector<MountedVolume>& volumes);

// The entry of `drives` that holds `path`: the longest one that `path` lies under, unless the
// volume that holds `path` is mounted deeper; then that volume's entry, or the entry of the same
// disk mounted elsewhere, or, when neither is listed, the volume's mount point (to be added).
QString DriveOf(const QString& path, const QStringList& drives,
                const std::vector<MountedVolume>& volumes);

}  // namespace kestrum
