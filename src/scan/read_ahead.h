#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "scan/file_system.h"
#include "scan/name_list.h"
#include "scan/scan_filter.h"
#include "scan/worker_thread.h"

namespace kestrum {

// A directory handle that closes itself when its last user lets go of it, so that a worker
// opening a subdirectory keeps its parent open only for that call.
class OpenDirectory {
 public:
  OpenDirectory(FileSystem& fs, DirHandle handle) : fs_(fs), handle_(handle) {}
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;
  ~OpenDirectory() { fs_.Close(handle_); }
  DirHandle handle() const { return handle_; }

 private:
  FileSystem& fs_;
  DirHandle handle_;
};

// One directory the walk will enter: opened, identified, listed, ordered and its files' lengths
// read by whichever thread gets to it first. The walking thread reads the results only after the
// stage that publishes them.
struct DirectoryRead {
  enum Stage : std::uint32_t { kWaiting, kOpened, kSorting, kListed, kComplete };
  // Lengths are read in chunks of this many entries, each by one thread.
  static constexpr std::size_t kChunk = 32;

  // Set when created.
  std::string name;  // empty for the root
  // Below the root, ending in the separator ("" for the root); kept only for a filter that
  // judges paths.
  std::string relative;
  DirectoryRead* parent = nullptr;
  std::uint64_t parent_device = 0;
  std::size_t depth = 0;
  bool only_child = false;  // its parent's one subdirectory

  // Guarded by the read-ahead's lock once the directory is known to other threads.
  std::shared_ptr<OpenDirectory> dir;
  bool started = false;
  bool taken = false;  // by the walking thread
  // Left by a worker once the walk stopped: the walking thread reads it again if it takes it.
  bool abandoned = false;
  bool in_queue = false;
  std::list<std::shared_ptr<DirectoryRead>>::iterator position;

  // Published by `stage`.
  int open_error = 0;  // opening or identifying failed: nothing else was read
  DirIdentity id;
  bool system = false;  // on a pseudo file system below a real one: never entered
  int list_error = 0;
  std::uint64_t excluded = 0;  // entries of known kind left out by a pattern
  NameList entries;
  std::vector<FileStat> stats;  // by entry index, for files and entries of unknown kind
  std::vector<std::shared_ptr<DirectoryRead>> subdirs;  // in walk order, once complete
  int subdirs_error = 0;  // published by kComplete: its subdirectories could not be noted

  std::atomic<std::uint32_t> stage{kWaiting};
  std::atomic<std::uint32_t> read_pauses{0};  // pauses of the listing, to be pumped
  std::atomic<std::uint32_t> sort_pauses{0};  // pauses of the ordering
  std::atomic<std::uint32_t> progress{0};     // bumped on every pause and stage, for waiters
  std::atomic<bool> cancelled{false};
  // Entries of unknown kind that a pattern left out once their kind was read; complete once
  // `stage` is kComplete.
  std::atomic<std::uint64_t> excluded_late{0};
  std::atomic<std::uint32_t> next_chunk{0};
  std::atomic<std::uint32_t> chunks_left{0};
  std::unique_ptr<std::atomic<std::uint8_t>[]> chunk_done;
  std::size_t chunks = 0;  // published by kListed, never changed after

  std::size_t ChunkCount() const { return chunks; }
  // Back to nothing read, for the walking thread to read it itself; no other thread holds it.
  void ForgetReading();
  void Publish(Stage reached);
  void Pause(std::atomic<std::uint32_t>& pauses);
};

// How many workers read ahead at once. Slow work of the walking thread's own (two directories or
// chunks in a row that it read itself, each blocked on the device, or a long wait for a worker)
// means the disk keeps threads waiting, so four times as many should wait at once; a long run of
// directories found already read lets one go. Cached, one keeps ahead, and on a machine without
// a free core more would only take turns with the walk; a step slowed only because other
// programs had the processor does not count. Only the walk's own work is timed, never its host's.
class WorkerPolicy {
 public:
  // Cached, an entry takes a microsecond or two; from the disk, a good part of a millisecond.
  static constexpr std::chrono::nanoseconds kSlowPerItem{20'000};
  static constexpr unsigned kReadyToShrink = 64;
  // Waiting for a worker that reads from the cache takes microseconds.
  static constexpr std::chrono::nanoseconds kSlowWait{1'000'000};
  // Each time the disk is found to keep threads waiting, this many times as many read at once:
  // a cold start reaches sixteen after two slow steps.
  static constexpr unsigned kGrowth = 4;

  static bool IsSlow(std::chrono::nanoseconds took, std::size_t items);

  // `pinned`: always the most, whatever the timing, so that tests run the workers' side on purpose.
  explicit WorkerPolicy(unsigned most, bool pinned = false)
      : most_(most), wanted_(pinned ? most : std::min(1U, most)), pinned_(pinned) {}
  // `items` entries read (0 for an opening or a wait) in `took`; true when more are wanted.
  bool OwnWork(std::chrono::nanoseconds took, std::size_t items);
  bool Waited(std::chrono::nanoseconds took);
  void FoundReady();
  unsigned wanted() const { return wanted_; }

 private:
  bool Grow();
  unsigned most_;
  unsigned wanted_;
  bool pinned_;
  unsigned ready_ = 0;          // found already read, in a row
  unsigned slow_in_a_row_ = 0;  // own steps found slow, in a row
};

// Worker threads that read the next directories of the walk before the walking thread gets
// there. The directories known and not yet entered wait in one list in walk order (a
// subdirectory goes right after its parent), so the few taken ahead are always the next ones;
// a bound on how many are read ahead keeps descriptors and memory in check. Where it would wait
// for a worker, the walking thread reads ahead itself.
//
// Shutdown: the destructor, on the walking thread, sets stopping_ and cancels every waiting read
// and the current one under mutex_, wakes every worker and joins them. A worker looks at
// stopping_ under mutex_ before it takes a task; one in the middle of a read sees `cancelled`
// between two chunks and Abandon() (stopping_) between two reads of a listing, and ends without
// touching the walk's own state. What a worker reads it holds by shared_ptr (the read and its
// parent's open directory), so nothing it uses goes away before it lets go; Help() runs on the
// walking thread and has returned before the destructor can run.
class ReadAhead {
 public:
  // `filter` judges the entries of every listing, on whichever thread reads it.
  ReadAhead(FileSystem& fs, unsigned workers, const WalkFilter& filter, bool pinned = false);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();

  // The walking thread's side.
  // Removes `read` (the next directory of the walk) from the list; true when no worker has
  // started it, which makes it the caller's to read.
  bool Take(DirectoryRead& read);
  // The directory whose entries the walking thread is filing: workers help with its lengths.
  void SetCurrent(std::shared_ptr<DirectoryRead> read);
  // Drops the directories waiting at the front of the list that lie below `depth`: what was
  // read ahead for subdirectories that will not be entered.
  void DiscardBelow(std::size_t depth);
  // Keeps `read`'s subdirectories out of the list, now and when its reading completes.
  void Cancel(DirectoryRead& read);
  void SetDirectory(DirectoryRead& read, std::shared_ptr<OpenDirectory> dir);
  // The walk found the lengths it needed next already read.
  void FoundChunkReady();
  // The walk read `items` entries itself (0 for an opening), or waited for a worker, for `took`.
  void DidOwnWork(std::chrono::nanoseconds took, std::size_t items);
  void DidWait(std::chrono::nanoseconds took);
  // While held, workers take no new directory; what they hold they finish.
  void Hold(bool hold);
  // In place of a wait: reads one piece of what workers read (a directory ahead, or a chunk of
  // lengths), leaving a listing once `moved` holds. False when there was none to read.
  bool Help(const std::function<bool()>& moved);

  // Every thread's side.
  void Open(DirectoryRead& read, DirHandle parent);
  void ReadNames(DirectoryRead& read, const std::function<bool()>& pause);
  // False when `pause` stopped it: then nothing is published.
  bool SortNames(DirectoryRead& read, const std::function<bool()>& pause);
  // For the walking thread: a directory it took that a worker had abandoned, read again.
  void Reread(DirectoryRead& read);
  // Reads the lengths of one unclaimed chunk; false when none is left.
  bool StatNextChunk(DirectoryRead& read);

 private:
  struct Task {
    std::shared_ptr<DirectoryRead> read;
    std::shared_ptr<OpenDirectory> parent;  // set when the task is to open and list
  };

  // Workers woken and not yet running count as running: a second wake-up would be wasted.
  std::size_t Running() const { return workers_.size() - idle_ + woken_; }
  void Complete(DirectoryRead& read);
  void NoteSubdirectories(DirectoryRead& read);
  void Insert(DirectoryRead& parent);
  bool FindTask(Task& task);
  void Wake(std::size_t units);
  void WakeForQueue();
  bool IsWalksOwn(const DirectoryRead& read) const;
  bool WalkerBlocked();
  void WorkerLoop();
  bool FindWork(Task& task);
  void ReadWhole(const Task& task, const std::function<bool()>* moved);
  bool Abandon(DirectoryRead& read, const std::function<bool()>* moved);
  void Drop(const std::shared_ptr<DirectoryRead>& read);
  void StartWorkers(std::size_t count);
  void ReadWholeOrFail(const Task& task, const std::function<bool()>* moved = nullptr);
  void JudgeListedEntries(DirectoryRead& read);
  void JudgeStattedEntry(DirectoryRead& read, std::uint32_t index);

  FileSystem& fs_;
  const WalkFilter& filter_;
  const unsigned max_workers_;
  // How many workers may still be made; lowered for good when the system makes no more threads.
  // Guarded by mutex_.
  unsigned creatable_;
  // Directories read ahead and not yet taken (some pushed further back by subdirectories found
  // meanwhile) stay below this, which bounds descriptors and memory; more threads keep more in
  // flight.
  const std::size_t ahead_bound_;

  // Every member below is read and written under mutex_, by the walking thread and the workers
  // alike; workers_ is grown under it and joined by the destructor once stopping_ is set and
  // every worker has been woken to see it.
  std::mutex mutex_;
  std::condition_variable work_;
  std::list<std::shared_ptr<DirectoryRead>> queue_;
  std::shared_ptr<DirectoryRead> current_;  // being filed; its lengths come first
  // The last directory the walk began to file: its first subdirectory is the walk's to read.
  std::shared_ptr<DirectoryRead> filing_;
  std::size_t ahead_ = 0;       // started ahead of the walk, not yet taken or dropped
  bool bound_reached_ = false;  // a worker found ahead_ at the bound since the last wake for it
  std::size_t unstarted_ = 0;   // entries of queue_ that no thread has started
  unsigned idle_ = 0;           // workers asleep on work_, woken ones included until they run
  unsigned woken_ = 0;          // of those, woken and not yet running
  WorkerPolicy policy_;
  bool held_ = false;
  bool stopping_ = false;
  std::vector<WorkerThread> workers_;

  // The walking thread's alone (it makes the read-ahead): its blocking waits as last seen.
  std::uint64_t walker_waits_;
};

}  // namespace kestrum
