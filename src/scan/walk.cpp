#include "scan/walk.h"

#include <algorithm>
#include <cerrno>

namespace kestrum {

DirectoryWalk::~DirectoryWalk() { CloseAll(); }

void DirectoryWalk::CloseAll() {
  for (Frame& frame : stack_) {
    if (frame.handle != kNoHandle) fs_.Close(frame.handle);
  }
  stack_.clear();
  ancestors_.clear();
  lowest_open_ = 0;
}

void DirectoryWalk::ListFiles(std::string_view path) {
  ListFiles(RootPath{std::string(path), WorkingPath(path)});
}

void DirectoryWalk::ListFiles(const RootPath& root_path) {
  CloseAll();
  max_depth_ = 0;
  if (host_.StopRequested()) return;
  path_ = root_path.shown;

  DirHandle root = kNoHandle;
  if (const int error = fs_.OpenRoot(root_path.open, root); error != 0) {
    SkipUnreadableDirectory(DirectoryPath(), error);
    return;
  }
  Enter(root, nullptr);
  while (!stack_.empty()) {
    Frame& top = stack_.back();
    if (top.next == top.subdirs.size()) {
      Leave();
    } else if (host_.StopRequested()) {
      // Every directory still to be entered returns at once.
      top.next = top.subdirs.size();
    } else {
      EnterNextSubdirectory(top);
    }
  }
}

void DirectoryWalk::EnterNextSubdirectory(Frame& top) {
  const std::string_view name = top.subdirs.name(top.next++);
  const std::size_t parent_length = path_.size();
  path_.append(name);
  path_.push_back(kPathSeparator);
  DirHandle child = kNoHandle;
  const int error = top.handle == kNoHandle ? ENOENT : fs_.OpenChild(top.handle, name, child);
  if (error != 0) {
    SkipUnreadableDirectory(DirectoryPath(), error);
    path_.resize(parent_length);
    return;
  }
  const std::size_t depth = stack_.size();
  Enter(child, &top);  // may grow stack_: `top` and `name` are not used after this
  if (stack_.size() == depth) path_.resize(parent_length);
}

void DirectoryWalk::Enter(DirHandle dir, const Frame* parent) {
  Frame frame;
  frame.handle = dir;
  frame.path_length = path_.size();
  if (const int error = fs_.Identify(dir, frame.id); error != 0) {
    fs_.Close(dir);
    SkipUnreadableDirectory(DirectoryPath(), error);
    return;
  }
  if (ancestors_.contains(frame.id)) {
    // Not entered again, so not counted as a directory again either.
    fs_.Close(dir);
    tally_.CountSkipped();
    host_.ItemSkipped(DirectoryPath(), ELOOP);
    return;
  }
  if (parent != nullptr && frame.id.device != parent->id.device && fs_.IsSystemFileSystem(dir)) {
    fs_.Close(dir);
    return;
  }

  tally_.CountDirectory();
  progress_counts_ = tally_.counts();
  host_.DirectoryEntered(Progress());

  ListEntries(dir, frame.subdirs);
  if (host_.StopRequested() || host_.SubdirsWanted() != 1) frame.subdirs.clear();
  frame.subdirs.ShrinkToFit();

  ancestors_.insert(frame.id);
  stack_.push_back(std::move(frame));
  max_depth_ = std::max(max_depth_, stack_.size());
  KeepWithinBudget();
}

void DirectoryWalk::ListEntries(DirHandle dir, NameList& subdirs) {
  entries_.clear();
  const std::function<void()> breathe = [this] { host_.PumpEvents(); };
  if (const int error = fs_.ReadEntries(dir, entries_, breathe); error != 0) {
    // What the listing gave before it failed is still walked; the directory is read no further.
    tally_.CountSkipped();
    host_.ItemSkipped(DirectoryPath(), error);
  }
  entries_.SortByName(breathe);
  for (std::size_t first = 0; first < entries_.size(); first += kStatBatch) {
    FileEntries(dir, first, std::min(entries_.size(), first + kStatBatch), subdirs);
  }
}

void DirectoryWalk::FileEntries(DirHandle dir, std::size_t first, std::size_t last,
                                NameList& subdirs) {
  stat_indexes_.clear();
  for (std::size_t i = first; i < last; ++i) {
    const EntryKind kind = entries_.kind(i);
    if (kind == EntryKind::kFile || kind == EntryKind::kUnknown) {
      stat_indexes_.push_back(static_cast<std::uint32_t>(i));
    }
  }
  stats_.assign(stat_indexes_.size(), FileStat{});
  fs_.StatEntries(dir, entries_, stat_indexes_, stats_);

  std::size_t next_stat = 0;
  for (std::size_t i = first; i < last; ++i) {
    const std::string_view name = entries_.name(i);
    EntryKind kind = entries_.kind(i);
    if (next_stat < stat_indexes_.size() && stat_indexes_[next_stat] == i) {
      const FileStat& stat = stats_[next_stat++];
      if (stat.error != 0) {
        Skip(name, stat.error);
        kind = EntryKind::kOther;
      } else {
        kind = stat.kind;
        if (kind == EntryKind::kFile) tally_.CheckFile(name, stat.size);
      }
    }
    if (kind == EntryKind::kDirectory) subdirs.Add(name, kind);
    host_.PumpEvents();
  }
}

void DirectoryWalk::Leave() {
  Frame& top = stack_.back();
  ancestors_.erase(top.id);
  const DirHandle child = top.handle;
  stack_.pop_back();
  if (!stack_.empty()) {
    Frame& parent = stack_.back();
    path_.resize(parent.path_length);
    if (parent.handle == kNoHandle && !host_.StopRequested()) {
      DirHandle reopened = kNoHandle;
      DirIdentity id;
      int error = child != kNoHandle ? fs_.OpenParent(child, reopened) : ENOENT;
      if (error == 0) {
        error = fs_.Identify(reopened, id);
        if (error == 0 && !(id == parent.id)) error = kMovedDirectoryError;
        if (error != 0) fs_.Close(reopened);
      }
      // ".." leads elsewhere once a directory on the way has moved: go down by name instead.
      if (error != 0) error = ReopenByName(stack_.size() - 1, reopened);
      if (error == 0) {
        parent.handle = reopened;
        lowest_open_ = stack_.size() - 1;
      } else {
        SkipRemaining(parent, error);
      }
    }
  }
  if (child != kNoHandle) fs_.Close(child);
  lowest_open_ = std::min(lowest_open_, stack_.empty() ? 0 : stack_.size() - 1);
}

// Opens frame `index` again through the names of the frames above it, from the nearest one that
// is open, and only if every directory on the way is still the one that was entered.
int DirectoryWalk::ReopenByName(std::size_t index, DirHandle& out) {
  std::size_t from = index;
  while (from > 0 && stack_[from].handle == kNoHandle) --from;
  if (stack_[from].handle == kNoHandle) return ENOENT;
  DirHandle dir = stack_[from].handle;
  for (std::size_t level = from + 1; level <= index; ++level) {
    const std::size_t start = stack_[level - 1].path_length;
    const std::string_view name =
        std::string_view(path_).substr(start, stack_[level].path_length - start - 1);
    DirHandle next = kNoHandle;
    DirIdentity id;
    int error = fs_.OpenChild(dir, name, next);
    if (dir != stack_[from].handle) fs_.Close(dir);
    if (error == 0) {
      error = fs_.Identify(next, id);
      if (error == 0 && !(id == stack_[level].id)) error = kMovedDirectoryError;
      if (error != 0) fs_.Close(next);
    }
    if (error != 0) return error;
    dir = next;
  }
  out = dir;
  return 0;
}

void DirectoryWalk::KeepWithinBudget() {
  // The root stays open: the way down by name starts there when no other ancestor is open.
  lowest_open_ = std::max<std::size_t>(lowest_open_, 1);
  while (stack_.size() - lowest_open_ > kOpenDirectoryBudget) {
    Frame& oldest = stack_[lowest_open_++];
    if (oldest.handle != kNoHandle) fs_.Close(oldest.handle);
    oldest.handle = kNoHandle;
  }
}

void DirectoryWalk::Skip(std::string_view name, int error) {
  tally_.CountSkipped();
  const std::size_t length = path_.size();
  path_.append(name);
  host_.ItemSkipped(path_, error);
  path_.resize(length);
}

// A directory is counted before it is listed, so one that cannot be opened or listed still
// counts, and is announced like any other.
void DirectoryWalk::SkipUnreadableDirectory(std::string_view shown_path, int error) {
  tally_.CountDirectory();
  progress_counts_ = tally_.counts();
  host_.DirectoryEntered(Progress());
  tally_.CountSkipped();
  host_.ItemSkipped(shown_path, error);
}

void DirectoryWalk::SkipRemaining(Frame& frame, int error) {
  const std::size_t parent_length = path_.size();
  while (frame.next < frame.subdirs.size() && !host_.StopRequested()) {
    path_.append(frame.subdirs.name(frame.next++));
    path_.push_back(kPathSeparator);
    SkipUnreadableDirectory(DirectoryPath(), error);
    path_.resize(parent_length);
  }
}

std::string_view DirectoryWalk::DirectoryPath() const {
  std::string_view path = path_;
  if (path.size() > 1) path.remove_suffix(1);
  return path;
}

}  // namespace kestrum
