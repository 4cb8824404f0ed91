#include "scan/walk.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "scan/value_wait.h"

namespace kestrum {
namespace {

constexpr unsigned kSpinsBeforeSleep = 200;  // a few microseconds

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

DirectoryWalk::~DirectoryWalk() { CloseAll(); }

const WalkFilter& DirectoryWalk::NoFilter() {
  static const WalkFilter none;
  return none;
}

void DirectoryWalk::CloseAll() {
  // Workers first: they may still hold directories of the stack.
  read_ahead_.reset();
  stack_.clear();
  way_up_.reset();
  ancestors_.clear();
  lowest_open_ = 0;
  holding_ = false;
}

void DirectoryWalk::ListFiles(std::string_view path) {
  ListFiles(RootPath{std::string(path), WorkingPath(path)});
}

void DirectoryWalk::ListFiles(const RootPath& root_path) {
  CloseAll();
  max_depth_ = 0;
  excluded_ = 0;
  linked_seen_.clear();
  open_budget_ = kOpenDirectoryBudget;
  if (host_.StopRequested()) return;
  path_ = root_path.shown;
  root_length_ = path_.size();

  DirHandle root = kNoHandle;
  if (const int error = fs_.OpenRoot(root_path.open, root); error != 0) {
    SkipUnreadableDirectory(DirectoryPath(), error);
    return;
  }
  read_ahead_ = std::make_unique<ReadAhead>(fs_, fs_.Threads() - 1, filter_, pinned_);
  auto read = std::make_shared<DirectoryRead>();
  read->started = true;
  read->taken = true;
  read_ahead_->Open(*read, root);
  if (read->open_error != 0) {
    SkipUnreadableDirectory(DirectoryPath(), read->open_error);
  } else {
    Enter(std::move(read), true);
  }
  while (!stack_.empty()) {
    Frame& top = stack_.back();
    if (top.next == top.subdirs.size()) {
      Leave();
    } else if (host_.StopRequested()) {
      // Every directory still to be entered returns at once.
      DropSubdirectories(top);
    } else {
      EnterNextSubdirectory(top);
    }
  }
  CloseAll();
}

void DirectoryWalk::EnterNextSubdirectory(Frame& top) {
  Read read = std::move(top.subdirs[top.next++]);
  const std::size_t parent_length = path_.size();
  path_.append(read->name);
  path_.push_back(kPathSeparator);
  bool mine = read_ahead_->Take(*read);
  if (!mine && read->abandoned) {
    // Left by a worker while the walk was held; the hold is over, so this thread reads it.
    AwaitStage(*read, DirectoryRead::kComplete);
    read_ahead_->Reread(*read);
    mine = true;
  }
  if (!mine) {
    AwaitStage(*read, DirectoryRead::kOpened);
    if (read->open_error == EMFILE || read->open_error == ENFILE || read->open_error == ENOMEM) {
      // Out of descriptors or memory while read ahead: this thread, holding less, tries again.
      AwaitStage(*read, DirectoryRead::kComplete);
      read->open_error = 0;
      mine = true;
    }
  }
  if (mine) {
    if (top.handle() == kNoHandle) {
      read->open_error = ENOENT;
    } else {
      const auto start = std::chrono::steady_clock::now();
      read_ahead_->Open(*read, top.handle());
      if ((read->open_error == EMFILE || read->open_error == ENFILE) && ReleaseAncestors())
        read_ahead_->Open(*read, top.handle());
      read_ahead_->DidOwnWork(std::chrono::steady_clock::now() - start, 0);
    }
  }
  if (read->open_error != 0) {
    SkipUnreadableDirectory(DirectoryPath(), read->open_error);
    path_.resize(parent_length);
    return;
  }
  const std::size_t depth = stack_.size();
  Enter(std::move(read), mine);  // may grow stack_: `top` is not used after this
  if (stack_.size() == depth) path_.resize(parent_length);
}

// `read` is open and identified; `mine` when this thread reads the rest of it.
void DirectoryWalk::Enter(Read read, bool mine) {
  if (ancestors_.contains(read->id)) {
    // Not entered again, so not counted as a directory again either.
    read_ahead_->Cancel(*read);
    read_ahead_->DiscardBelow(read->depth);
    tally_.CountSkipped();
    host_.ItemSkipped(DirectoryPath(), ELOOP);
    return;
  }
  if (read->system) return;

  tally_.CountDirectory();
  progress_counts_ = tally_.counts();
  host_.DirectoryEntered(Progress());

  read_ahead_->SetCurrent(read);
  ListEntries(*read, mine);
  FileEntries(*read);
  AwaitStage(*read, DirectoryRead::kComplete);
  read_ahead_->SetCurrent(nullptr);
  excluded_ += read->excluded + read->excluded_late.load(std::memory_order_relaxed);
  if (read->subdirs_error != 0) {
    tally_.CountSkipped();
    host_.ItemSkipped(DirectoryPath(), read->subdirs_error);
  }

  Frame frame;
  frame.path_length = path_.size();
  frame.read = read;
  frame.subdirs = std::move(read->subdirs);
  if (host_.StopRequested() || host_.SubdirsWanted() != 1) DropSubdirectories(frame);
  read->entries = {};
  read->stats = {};

  ancestors_.insert(read->id);
  way_up_.reset();
  stack_.push_back(std::move(frame));
  max_depth_ = std::max(max_depth_, stack_.size());
  KeepWithinBudget();
}

void DirectoryWalk::ListEntries(DirectoryRead& read, bool mine) {
  if (!mine) return FollowListing(read);
  // The host's time in the pauses is not the listing's.
  std::chrono::steady_clock::duration host_time{};
  // The directory being filed is finished even after a stop.
  const std::function<bool()> breathe = [this, &host_time] {
    const auto start = std::chrono::steady_clock::now();
    Pump();
    host_time += std::chrono::steady_clock::now() - start;
    return true;
  };
  const auto start = std::chrono::steady_clock::now();
  read_ahead_->ReadNames(read, breathe);
  read_ahead_->DidOwnWork(std::chrono::steady_clock::now() - start - host_time,
                          read.entries.size());
  if (read.list_error != 0) {
    // What the listing gave before it failed is still walked; the directory is read no further.
    tally_.CountSkipped();
    host_.ItemSkipped(DirectoryPath(), read.list_error);
  }
  read_ahead_->SortNames(read, breathe);
}

// A worker lists the directory: its pauses are pumped here as they happen, so the host sees the
// same pumps as when this thread lists it, and a huge listing keeps the window responsive.
void DirectoryWalk::FollowListing(DirectoryRead& read) {
  std::uint32_t read_pumps = 0;
  std::uint32_t sort_pumps = 0;
  bool error_shown = false;
  for (;;) {
    const std::uint32_t seen = read.progress.load(std::memory_order_acquire);
    const std::uint32_t stage = read.stage.load(std::memory_order_acquire);
    for (; read_pumps < read.read_pauses.load(std::memory_order_acquire); ++read_pumps) Pump();
    if (stage >= DirectoryRead::kSorting) {
      if (!error_shown && read.list_error != 0) {
        tally_.CountSkipped();
        host_.ItemSkipped(DirectoryPath(), read.list_error);
      }
      error_shown = true;
      for (; sort_pumps < read.sort_pauses.load(std::memory_order_acquire); ++sort_pumps) Pump();
    }
    if (stage >= DirectoryRead::kListed) return;
    Sleep(read.progress, seen);
  }
}

void DirectoryWalk::FileEntries(DirectoryRead& read) {
  const std::size_t chunks = read.ChunkCount();
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    AwaitChunk(read, chunk);
    const std::size_t first = chunk * DirectoryRead::kChunk;
    const std::size_t last = std::min(read.entries.size(), first + DirectoryRead::kChunk);
    for (std::size_t i = first; i < last; ++i) {
      const EntryKind kind = read.entries.kind(i);
      if (kind == EntryKind::kFile || kind == EntryKind::kUnknown) {
        const FileStat& stat = read.stats[i];
        if (stat.error != 0) {
          Skip(read.entries.name(i), stat.error);
        } else if (stat.kind == EntryKind::kFile) {
          FileOne(read.entries.name(i), stat);
        }
      }
      Pump();
    }
  }
}

// On this thread and in walk order, so that of several links the first met counts, whatever
// the thread count.
void DirectoryWalk::FileOne(std::string_view name, const FileStat& stat) {
  std::uint64_t size = stat.size;
  if (filter_.DiskUsage()) {
    if (CountedBefore(stat)) return;
    size = stat.allocated;
  }
  tally_.CheckFile(name, size);
  host_.FileTallied(std::string_view(path_).substr(root_length_), name, size);
}

// Another link to a file already tallied is not a file of its own.
bool DirectoryWalk::CountedBefore(const FileStat& stat) {
  if (stat.links <= 1) return false;
  return !linked_seen_.insert({stat.device, stat.inode}).second;
}

// Reads chunks itself while any is unclaimed, and waits only for one a worker is reading.
void DirectoryWalk::AwaitChunk(DirectoryRead& read, std::size_t chunk) {
  if (read.chunk_done[chunk].load(std::memory_order_acquire) != 0) {
    read_ahead_->FoundChunkReady();
    return;
  }
  while (read.chunk_done[chunk].load(std::memory_order_acquire) == 0) {
    const auto start = std::chrono::steady_clock::now();
    if (!read_ahead_->StatNextChunk(read)) {
      Sleep(read.chunk_done[chunk], std::uint8_t{0});
    } else {
      read_ahead_->DidOwnWork(std::chrono::steady_clock::now() - start, DirectoryRead::kChunk);
    }
  }
}

void DirectoryWalk::AwaitStage(DirectoryRead& read, DirectoryRead::Stage stage) {
  for (unsigned spins = 0;;) {
    const std::uint32_t seen = read.progress.load(std::memory_order_acquire);
    if (read.stage.load(std::memory_order_acquire) >= stage) return;
    // Work left for workers is done here first; then, as a worker that is reading it on
    // another core is usually done within microseconds, a spin beats a sleep and wake-up.
    if (spins == 0 && Help(read.progress, seen)) continue;
    if (spins++ < kSpinsBeforeSleep) {
      CpuRelax();
    } else {
      Sleep(read.progress, seen);
    }
  }
}

// Reads ahead what a worker would, in place of waiting for one, until `value` moves on.
template <typename T>
bool DirectoryWalk::Help(const std::atomic<T>& value, T seen) {
  return read_ahead_->Help(
      [&value, seen] { return value.load(std::memory_order_acquire) != seen; });
}

// Waits for a worker; a long wait means the disk holds it up, and more should read at once.
template <typename T>
void DirectoryWalk::Sleep(const std::atomic<T>& value, T seen) {
  if (Help(value, seen)) return;
  const auto start = std::chrono::steady_clock::now();
  WaitWhileEqual(value, seen);
  read_ahead_->DidWait(std::chrono::steady_clock::now() - start);
}

// The host's pump; a stop seen there holds the workers at once, before the walk reaches the
// directory boundary where it drops what they read ahead.
void DirectoryWalk::Pump() {
  host_.PumpEvents();
  const bool stop = host_.StopRequested();
  if (stop != holding_) {
    holding_ = stop;
    read_ahead_->Hold(stop);
  }
}

void DirectoryWalk::DropSubdirectories(Frame& frame) {
  frame.subdirs.clear();
  frame.next = 0;
  read_ahead_->DiscardBelow(frame.read->depth);
}

// An ancestor closed to keep within the budget is opened again only when a subdirectory is
// left to enter there, in one step up from the deepest directory left open on the way.
void DirectoryWalk::Leave() {
  Frame& top = stack_.back();
  ancestors_.erase(top.id());
  if (top.read->dir) {
    way_up_ = top.read->dir;
    way_up_levels_ = 0;
  }
  stack_.pop_back();
  ++way_up_levels_;
  if (stack_.empty()) {
    way_up_.reset();
    return;
  }
  Frame& parent = stack_.back();
  path_.resize(parent.path_length);
  if (parent.handle() == kNoHandle && parent.next < parent.subdirs.size() &&
      !host_.StopRequested()) {
    ReopenTop();
  }
  lowest_open_ = std::min(lowest_open_, stack_.size() - 1);
}

void DirectoryWalk::ReopenTop() {
  Frame& frame = stack_.back();
  DirHandle reopened = kNoHandle;
  DirIdentity id;
  int error = way_up_ ? fs_.OpenAncestor(way_up_->handle(), way_up_levels_, reopened) : ENOENT;
  if (error == 0) {
    error = fs_.Identify(reopened, id);
    if (error == 0 && !(id == frame.id())) error = kMovedDirectoryError;
    if (error != 0) fs_.Close(reopened);
  }
  // ".." leads elsewhere once a directory on the way has moved: go down by name instead.
  if (error != 0) error = ReopenByName(stack_.size() - 1, reopened);
  if (error == 0) {
    read_ahead_->SetDirectory(*frame.read, std::make_shared<OpenDirectory>(fs_, reopened));
    lowest_open_ = stack_.size() - 1;
  } else {
    SkipRemaining(frame, error);
  }
}

// Opens frame `index` again through the names of the frames above it, from the nearest one that
// is open, and only if every directory on the way is still the one that was entered.
int DirectoryWalk::ReopenByName(std::size_t index, DirHandle& out) {
  std::size_t from = index;
  while (from > 0 && stack_[from].handle() == kNoHandle) --from;
  if (stack_[from].handle() == kNoHandle) return ENOENT;
  DirHandle dir = stack_[from].handle();
  for (std::size_t level = from + 1; level <= index; ++level) {
    const std::size_t start = stack_[level - 1].path_length;
    const std::string_view name =
        std::string_view(path_).substr(start, stack_[level].path_length - start - 1);
    DirHandle next = kNoHandle;
    DirIdentity id;
    int error = fs_.OpenChild(dir, name, next);
    if (dir != stack_[from].handle()) fs_.Close(dir);
    if (error == 0) {
      error = fs_.Identify(next, id);
      if (error == 0 && !(id == stack_[level].id())) error = kMovedDirectoryError;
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
  while (stack_.size() - lowest_open_ > open_budget_) {
    Frame& oldest = stack_[lowest_open_++];
    if (oldest.read->dir) read_ahead_->SetDirectory(*oldest.read, nullptr);
  }
}

// Out of descriptors: every open ancestor but the root and the parent is let go (each is opened
// again on the way back up, through ".." or by name, with its identity checked), and half as
// many are kept from now on. False when none was open to let go.
bool DirectoryWalk::ReleaseAncestors() {
  if (stack_.size() < 2) return false;
  const std::size_t parent = stack_.size() - 1;
  lowest_open_ = std::max<std::size_t>(lowest_open_, 1);
  if (lowest_open_ >= parent) return false;
  open_budget_ = std::max<std::size_t>(1, (parent - lowest_open_) / 2);
  while (lowest_open_ < parent) {
    Frame& oldest = stack_[lowest_open_++];
    if (oldest.read->dir) read_ahead_->SetDirectory(*oldest.read, nullptr);
  }
  return true;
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
    path_.append(frame.subdirs[frame.next++]->name);
    path_.push_back(kPathSeparator);
    SkipUnreadableDirectory(DirectoryPath(), error);
    path_.resize(parent_length);
  }
  DropSubdirectories(frame);
}

std::string_view DirectoryWalk::DirectoryPath() const {
  std::string_view path = path_;
  if (path.size() > 1) path.remove_suffix(1);
  return path;
}

}  // namespace kestrum
