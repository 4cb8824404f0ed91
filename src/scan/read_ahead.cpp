#include "scan/read_ahead.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <new>

#include "scan/value_wait.h"

namespace kestrum {

void DirectoryRead::Publish(Stage reached) {
  stage.store(reached, std::memory_order_release);
  progress.fetch_add(1, std::memory_order_release);
  WakeAllWaiting(progress);
}

void DirectoryRead::Pause(std::atomic<std::uint32_t>& pauses) {
  pauses.fetch_add(1, std::memory_order_release);
  progress.fetch_add(1, std::memory_order_release);
  WakeAllWaiting(progress);
}

ReadAhead::ReadAhead(FileSystem& fs, unsigned workers, const WalkFilter& filter, bool pinned)
    : fs_(fs),
      filter_(filter),
      max_workers_(workers),
      creatable_(workers),
      ahead_bound_(std::clamp<std::size_t>(8 * std::size_t{workers}, 128, 384)),
      policy_(workers, pinned),
      walker_waits_(ThreadBlockingWaits()) {
  workers_.reserve(workers);
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const auto& read : queue_) read->cancelled.store(true);
    if (current_) current_->cancelled.store(true);
  }
  work_.notify_all();
  for (WorkerThread& worker : workers_) worker.Join();
}

bool ReadAhead::Take(DirectoryRead& read) {
  const std::lock_guard lock(mutex_);
  // The walk takes directories in the order they wait in: anything else is a fault here.
  assert(!read.in_queue || queue_.front().get() == &read);
  read.taken = true;
  if (read.in_queue) {
    queue_.erase(read.position);
    read.in_queue = false;
    if (!read.started) --unstarted_;
  }
  if (read.started && read.stage.load(std::memory_order_acquire) == DirectoryRead::kComplete) {
    policy_.FoundReady();
  }
  if (read.started) {
    // Workers stopped by the bound sleep until half of it is taken: one wake-up for many
    // directories, none while they keep up.
    if (--ahead_ <= ahead_bound_ / 2 && bound_reached_) {
      bound_reached_ = false;
      Wake(max_workers_);
    }
    return false;
  }
  read.started = true;
  return true;
}

void ReadAhead::FoundChunkReady() {
  if (max_workers_ == 0) return;
  const std::lock_guard lock(mutex_);
  policy_.FoundReady();
}

void ReadAhead::DidOwnWork(std::chrono::nanoseconds took, std::size_t items) {
  if (max_workers_ == 0) return;
  // A step slowed only by other programs taking the processor says nothing of the disk.
  if (WorkerPolicy::IsSlow(took, items) && !WalkerBlocked()) return;
  const std::lock_guard lock(mutex_);
  const std::size_t before = Running();
  if (policy_.OwnWork(took, items) && policy_.wanted() > before) {
    Wake(policy_.wanted() - before);
  }
}

void ReadAhead::DidWait(std::chrono::nanoseconds took) {
  if (max_workers_ == 0) return;
  // The wait itself blocked: what blocks from here on is the walk's own work again.
  walker_waits_ = ThreadBlockingWaits();
  const std::lock_guard lock(mutex_);
  const std::size_t before = Running();
  if (policy_.Waited(took) && policy_.wanted() > before) Wake(policy_.wanted() - before);
}

bool WorkerPolicy::IsSlow(std::chrono::nanoseconds took, std::size_t items) {
  return took >= kSlowPerItem * static_cast<long>(items + 1);
}

// One slow step may be a page of the program read in, or a lock: two in a row are the disk.
bool WorkerPolicy::OwnWork(std::chrono::nanoseconds took, std::size_t items) {
  if (!IsSlow(took, items)) {
    slow_in_a_row_ = 0;
    return false;
  }
  return ++slow_in_a_row_ >= 2 && Grow();
}

bool ReadAhead::WalkerBlocked() {
  const std::uint64_t waits = ThreadBlockingWaits();
  const bool blocked = waits != walker_waits_;
  walker_waits_ = waits;
  return blocked;
}

bool WorkerPolicy::Waited(std::chrono::nanoseconds took) { return took >= kSlowWait && Grow(); }

bool WorkerPolicy::Grow() {
  ready_ = 0;
  if (pinned_) return false;
  const unsigned before = wanted_;
  wanted_ = std::min(most_, std::max(1U, wanted_ * kGrowth));
  return wanted_ > before;
}

void WorkerPolicy::FoundReady() {
  if (pinned_ || ++ready_ < kReadyToShrink) return;
  ready_ = 0;
  if (wanted_ > 1) --wanted_;
}

void ReadAhead::SetCurrent(std::shared_ptr<DirectoryRead> read) {
  const std::lock_guard lock(mutex_);
  if (read) filing_ = read;
  current_ = std::move(read);
  if (current_ && current_->stage.load(std::memory_order_acquire) >= DirectoryRead::kListed &&
      current_->ChunkCount() > 1) {
    // The walk reads the first chunk itself.
    Wake(current_->ChunkCount() - 1);
  }
}

void ReadAhead::Drop(const std::shared_ptr<DirectoryRead>& read) {
  read->cancelled.store(true, std::memory_order_relaxed);
  read->in_queue = false;
  if (read->started) {
    --ahead_;
  } else {
    --unstarted_;
  }
}

void ReadAhead::DiscardBelow(std::size_t depth) {
  const std::lock_guard lock(mutex_);
  std::size_t dropped = 0;
  while (!queue_.empty() && queue_.front()->depth > depth) {
    Drop(queue_.front());
    queue_.pop_front();
    ++dropped;
  }
  if (dropped != 0) Wake(dropped);
}

void ReadAhead::Cancel(DirectoryRead& read) {
  const std::lock_guard lock(mutex_);
  read.cancelled.store(true, std::memory_order_relaxed);
}

void ReadAhead::SetDirectory(DirectoryRead& read, std::shared_ptr<OpenDirectory> dir) {
  const std::lock_guard lock(mutex_);
  read.dir = std::move(dir);
  if (read.dir && !queue_.empty() && queue_.front()->parent == &read) WakeForQueue();
}

void ReadAhead::Hold(bool hold) {
  const std::lock_guard lock(mutex_);
  held_ = hold;
  if (!hold) {
    woken_ = idle_;
    work_.notify_all();
  }
}

void ReadAhead::Open(DirectoryRead& read, DirHandle parent) {
  DirHandle handle = kNoHandle;
  int error = read.parent == nullptr ? 0 : fs_.OpenChild(parent, read.name, handle);
  if (read.parent == nullptr) handle = parent;
  if (error == 0) {
    auto dir = std::make_shared<OpenDirectory>(fs_, handle);
    error = fs_.Identify(handle, read.id);
    if (error == 0) {
      read.system = read.parent != nullptr && read.id.device != read.parent_device &&
                    (filter_.OneFileSystem() || fs_.IsSystemFileSystem(handle));
      if (!read.system) read.dir = std::move(dir);
    }
  }
  read.open_error = error;
  read.Publish(DirectoryRead::kOpened);
}

void DirectoryRead::ForgetReading() {
  open_error = 0;
  system = false;
  list_error = 0;
  excluded = 0;
  entries.clear();
  stats.clear();
  subdirs.clear();
  subdirs_error = 0;
  excluded_late.store(0, std::memory_order_relaxed);
  next_chunk.store(0, std::memory_order_relaxed);
  chunks_left.store(0, std::memory_order_relaxed);
  chunk_done.reset();
  chunks = 0;
  abandoned = false;
  stage.store(kWaiting, std::memory_order_relaxed);
}

void ReadAhead::Reread(DirectoryRead& read) {
  SetDirectory(read, nullptr);
  read.ForgetReading();
}

void ReadAhead::ReadNames(DirectoryRead& read, const std::function<bool()>& pause) {
  read.list_error = fs_.ReadEntries(read.dir->handle(), read.entries, pause);
  if (filter_.JudgesEntries()) JudgeListedEntries(read);
  read.Publish(DirectoryRead::kSorting);
}

// Entries whose kind the listing told are judged at once, so that no left-out file is statted
// and no left-out directory read ahead.
void ReadAhead::JudgeListedEntries(DirectoryRead& read) {
  read.entries.KeepOnly([&](std::string_view name, EntryKind kind) {
    const WalkFilter::Verdict verdict = filter_.Judge(read.relative, name, kind);
    if (verdict == WalkFilter::Verdict::kExcluded) ++read.excluded;
    return verdict == WalkFilter::Verdict::kKeep;
  });
}

// An entry of unknown kind is judged once its kind is read; left out, it counts as neither.
void ReadAhead::JudgeStattedEntry(DirectoryRead& read, std::uint32_t index) {
  FileStat& stat = read.stats[index];
  if (stat.error != 0) return;
  const WalkFilter::Verdict verdict =
      filter_.Judge(read.relative, read.entries.name(index), stat.kind);
  if (verdict == WalkFilter::Verdict::kKeep) return;
  if (verdict == WalkFilter::Verdict::kExcluded)
    read.excluded_late.fetch_add(1, std::memory_order_relaxed);
  stat.kind = EntryKind::kOther;
}

bool ReadAhead::SortNames(DirectoryRead& read, const std::function<bool()>& pause) {
  if (!read.entries.SortByName(pause)) return false;
  read.stats.resize(read.entries.size());
  const std::size_t chunks =
      (read.entries.size() + DirectoryRead::kChunk - 1) / DirectoryRead::kChunk;
  read.chunks = chunks;
  read.chunk_done = std::make_unique<std::atomic<std::uint8_t>[]>(chunks);
  read.chunks_left.store(static_cast<std::uint32_t>(chunks), std::memory_order_relaxed);
  read.Publish(DirectoryRead::kListed);
  if (chunks == 0) {
    Complete(read);
  } else if (chunks > 1) {
    const std::lock_guard lock(mutex_);
    Wake(chunks - 1);
  }
  return true;
}

bool ReadAhead::StatNextChunk(DirectoryRead& read) {
  const std::size_t chunks = read.ChunkCount();
  const std::size_t chunk = read.next_chunk.fetch_add(1, std::memory_order_relaxed);
  if (chunk >= chunks) return false;
  const std::size_t first = chunk * DirectoryRead::kChunk;
  const std::size_t last = std::min(read.entries.size(), first + DirectoryRead::kChunk);
  if (!read.cancelled.load(std::memory_order_relaxed)) {
    std::uint32_t indexes[DirectoryRead::kChunk];
    FileStat stats[DirectoryRead::kChunk];
    std::size_t count = 0;
    for (std::size_t i = first; i < last; ++i) {
      const EntryKind kind = read.entries.kind(i);
      if (kind == EntryKind::kFile || kind == EntryKind::kUnknown) {
        indexes[count++] = static_cast<std::uint32_t>(i);
      }
    }
    try {
      fs_.StatEntries(read.dir->handle(), read.entries, std::span(indexes, count),
                      std::span(stats, count));
    } catch (const std::bad_alloc&) {
      for (std::size_t k = 0; k < count; ++k) stats[k] = {ENOMEM, EntryKind::kOther, 0};
    }
    for (std::size_t k = 0; k < count; ++k) {
      read.stats[indexes[k]] = stats[k];
      if (filter_.JudgesEntries() && read.entries.kind(indexes[k]) == EntryKind::kUnknown)
        JudgeStattedEntry(read, indexes[k]);
    }
  }
  read.chunk_done[chunk].store(1, std::memory_order_release);
  WakeAllWaiting(read.chunk_done[chunk]);
  if (read.chunks_left.fetch_sub(1, std::memory_order_acq_rel) == 1) Complete(read);
  return true;
}

void ReadAhead::Complete(DirectoryRead& read) {
  try {
    NoteSubdirectories(read);
  } catch (const std::bad_alloc&) {
    read.subdirs.clear();
    read.subdirs_error = ENOMEM;
  }
  if (max_workers_ != 0 && !read.subdirs.empty()) Insert(read);
  read.Publish(DirectoryRead::kComplete);
}

void ReadAhead::NoteSubdirectories(DirectoryRead& read) {
  for (std::size_t i = 0; i < read.entries.size(); ++i) {
    EntryKind kind = read.entries.kind(i);
    if (kind == EntryKind::kUnknown) kind = read.stats[i].error == 0 ? read.stats[i].kind : kind;
    if (kind != EntryKind::kDirectory) continue;
    auto subdir = std::make_shared<DirectoryRead>();
    subdir->name.assign(read.entries.name(i));
    if (filter_.NeedsPaths()) {
      subdir->relative = read.relative;
      subdir->relative.append(subdir->name);
      subdir->relative.push_back(kPathSeparator);
    }
    subdir->parent = &read;
    subdir->parent_device = read.id.device;
    subdir->depth = read.depth + 1;
    read.subdirs.push_back(std::move(subdir));
  }
  if (read.subdirs.size() == 1) read.subdirs.front()->only_child = true;
}

// A directory's subdirectories come right after it in walk order; once the walk has taken it,
// they come before everything else still waiting.
void ReadAhead::Insert(DirectoryRead& parent) {
  const std::lock_guard lock(mutex_);
  if (parent.cancelled.load(std::memory_order_relaxed) || stopping_) return;
  auto at = parent.in_queue ? std::next(parent.position) : queue_.begin();
  for (const auto& subdir : parent.subdirs) {
    subdir->position = queue_.insert(at, subdir);
    subdir->in_queue = true;
  }
  unstarted_ += parent.subdirs.size();
  WakeForQueue();
}

// The nearest work in walk order: the lengths of the directory being filed, then the first
// directory not started (while the bound allows), or the lengths of one read ahead. Only the
// bound's worth of the list is looked through: beyond it nothing may start anyway.
bool ReadAhead::FindTask(Task& task) {
  if (Running() > policy_.wanted()) return false;
  return FindWork(task);
}

bool ReadAhead::FindWork(Task& task) {
  if (current_ && current_->stage.load(std::memory_order_acquire) >= DirectoryRead::kListed &&
      current_->next_chunk.load(std::memory_order_relaxed) < current_->ChunkCount()) {
    task = {current_, nullptr};
    return true;
  }
  if (held_) return false;
  std::size_t looked = 0;
  for (const auto& read : queue_) {
    if (++looked > ahead_bound_) break;
    if (!read->started) {
      if (!read->parent->dir) continue;
      if (ahead_ >= ahead_bound_) {
        bound_reached_ = true;
        continue;
      }
      if (looked == 1 && IsWalksOwn(*read)) continue;
      read->started = true;
      ++ahead_;
      --unstarted_;
      task = {read, read->parent->dir};
      return true;
    }
    if (read->stage.load(std::memory_order_acquire) >= DirectoryRead::kListed &&
        read->next_chunk.load(std::memory_order_relaxed) < read->ChunkCount()) {
      task = {read, nullptr};
      return true;
    }
  }
  return false;
}

// Wakes sleeping workers for `units` new pieces of work, as far as the wanted count allows, and
// starts more while none sleeps.
void ReadAhead::Wake(std::size_t units) {
  if (max_workers_ == 0 || stopping_) return;
  const std::size_t running = Running();
  if (running >= policy_.wanted()) return;
  units = std::min<std::size_t>(units, policy_.wanted() - running);
  const std::size_t sleeping = std::min<std::size_t>(units, idle_ - woken_);
  woken_ += static_cast<unsigned>(sleeping);
  for (std::size_t k = 0; k < sleeping; ++k) work_.notify_one();
  StartWorkers(units - sleeping);
}

// Directories waiting to be started wake a sleeping worker only while those running have more
// waiting than they can take at once: from the cache, the running ones keep up, and waking
// another for every directory found would cost more than it reads.
void ReadAhead::WakeForQueue() {
  std::size_t startable = unstarted_;
  if (startable != 0 && IsWalksOwn(*queue_.front())) --startable;
  const std::size_t running = Running();
  if (startable > running) Wake(startable - running);
}

// The next directory below the one the walk is filing is the walk's own when it is the only
// one there (a chain) or when one worker keeps up: the walk reads it as soon as it has filed
// its parent, and a hand-over would only make it wait (along a chain, at every level). From a
// slow disk or share a worker reads it meanwhile, while the walk files the rest.
bool ReadAhead::IsWalksOwn(const DirectoryRead& read) const {
  return !read.started && read.in_queue && &read == queue_.front().get() &&
         read.parent == filing_.get() && (read.only_child || policy_.wanted() <= 1);
}

// A worker that cannot be made (a process or pids limit, no memory for its stack) is not tried
// again: the walk goes on with those it has, and with none on its own thread.
void ReadAhead::StartWorkers(std::size_t count) {
  for (std::size_t k = 0; k < count && workers_.size() < creatable_; ++k) {
    WorkerThread worker;
    if (!worker.Start([this] { WorkerLoop(); })) {
      creatable_ = static_cast<unsigned>(workers_.size());
      return;
    }
    workers_.push_back(std::move(worker));
  }
}

void ReadAhead::WorkerLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    Task task;
    if (!FindTask(task)) {
      ++idle_;
      work_.wait(lock);
      --idle_;
      if (woken_ > 0) --woken_;
      continue;
    }
    lock.unlock();
    if (task.parent) {
      ReadWholeOrFail(task);
    } else {
      while (!task.read->cancelled.load(std::memory_order_relaxed) && StatNextChunk(*task.read)) {
      }
    }
    task = {};
    lock.lock();
  }
}

// Out of memory on a worker, the directory fails as data where it stood, and the walk tells of it
// as of any directory it could not read.
void ReadAhead::ReadWholeOrFail(const Task& task, const std::function<bool()>* moved) {
  DirectoryRead& read = *task.read;
  try {
    ReadWhole(task, moved);
  } catch (const std::bad_alloc&) {
    const std::uint32_t stage = read.stage.load(std::memory_order_relaxed);
    if (stage < DirectoryRead::kOpened) {
      read.open_error = ENOMEM;
      read.Publish(DirectoryRead::kOpened);
      read.Publish(DirectoryRead::kComplete);
    } else if (stage < DirectoryRead::kListed) {
      read.list_error = ENOMEM;
      read.entries.clear();
      read.stats.clear();
      read.chunks = 0;
      if (stage < DirectoryRead::kSorting) read.Publish(DirectoryRead::kSorting);
      read.Publish(DirectoryRead::kListed);
      Complete(read);
    }
  }
}

// True once `read` is left: the walk stopped (or is ending) and has not taken it, or the walking
// thread, reading it in place of a wait, has what it waited for.
bool ReadAhead::Abandon(DirectoryRead& read, const std::function<bool()>* moved) {
  const bool walk_moves_on = moved != nullptr && (*moved)();
  const std::lock_guard lock(mutex_);
  if (!read.taken &&
      (walk_moves_on || held_ || stopping_ || read.cancelled.load(std::memory_order_relaxed)))
    read.abandoned = true;
  return read.abandoned;
}

void ReadAhead::ReadWhole(const Task& task, const std::function<bool()>* moved) {
  DirectoryRead& read = *task.read;
  Open(read, task.parent->handle());
  if (read.open_error != 0 || read.system) {
    read.Publish(DirectoryRead::kComplete);
    return;
  }
  // A stopped walk will not take what is not taken yet: it is left between two reads of the
  // listing or of the ordering, so that the walk never waits for a listing it will drop.
  const auto pause = [this, &read, moved] {
    if (Abandon(read, moved)) return false;
    read.Pause(read.read_pauses);
    return true;
  };
  ReadNames(read, pause);
  const auto sort_pause = [this, &read, moved] {
    if (Abandon(read, moved)) return false;
    read.Pause(read.sort_pauses);
    return true;
  };
  if (Abandon(read, moved) || !SortNames(read, sort_pause)) {
    read.Publish(DirectoryRead::kComplete);
    return;
  }
  // Lengths left unread here are read by a worker or by the walk when it files them.
  while (!read.cancelled.load(std::memory_order_relaxed) && !(moved != nullptr && (*moved)()) &&
         StatNextChunk(read)) {
  }
}

// While the walking thread would wait for a worker that reads from the cache, it reads ahead
// itself what a worker would: no sleep and wake-up while work is left. It leaves a listing (read
// again when the walk takes it) as soon as `moved` says that what it waits for has moved on, so
// that the pauses it replays as pumps are not held up for long. From a slow disk or share it
// does not: a read of its own would hold the walk up for longer than the one it waits for.
bool ReadAhead::Help(const std::function<bool()>& moved) {
  if (max_workers_ == 0) return false;
  Task task;
  {
    const std::lock_guard lock(mutex_);
    if (policy_.wanted() > 1 || !FindWork(task)) return false;
  }
  if (task.parent) {
    ReadWholeOrFail(task, &moved);
  } else {
    StatNextChunk(*task.read);
  }
  return true;
}

}  // namespace kestrum
