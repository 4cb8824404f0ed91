#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "scan/file_system.h"
#include "scan/ntfs/mft_index.h"

namespace kestrum {

// The folders of a volume read from its Master File Table, shown to the walk as the Windows
// listing shows them: the same names, in the same order, with the same entries left out. So the
// walk, its results and every option work on it unchanged.
class NtfsFileSystem final : public FileSystem {
 public:
  explicit NtfsFileSystem(const MftIndex& index) : index_(index) {}

  // `path` lies inside the volume, "/" or "\" between its names; names are matched exactly, else
  // regardless of case, as Windows opens them.
  // The table is in memory: a second thread would only take turns with the walk.
  unsigned Threads() const override { return 1; }
  int OpenRoot(std::string_view path, DirHandle& out) override;
  int OpenChild(DirHandle parent, std::string_view name, DirHandle& out) override;
  int OpenAncestor(DirHandle dir, std::size_t levels, DirHandle& out) override;
  void Close(DirHandle) override {}
  int Identify(DirHandle dir, DirIdentity& out) override;
  bool IsSystemFileSystem(DirHandle) override { return false; }
  int ReadEntries(DirHandle dir, NameList& out,
                  const std::function<bool()>& between_reads) override;
  void StatEntries(DirHandle dir, const NameList& list, std::span<const std::uint32_t> indexes,
                   std::span<FileStat> out) override;

 private:
  DirHandle HandleOf(std::uint32_t record);
  static std::uint32_t RecordOf(DirHandle handle);
  std::optional<std::uint32_t> FindByPathName(std::uint32_t folder, std::string_view name) const;

  const MftIndex& index_;
  // Every open gets a handle of its own, as the walk's wrappers key their state by handle.
  std::atomic<std::uint32_t> opens_{0};
};

// The root a walk of `path` inside a volume shows: the platform's separators, one at the end.
std::string NtfsShownRoot(std::string_view path);

}  // namespace kestrum
