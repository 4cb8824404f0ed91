#pragma once
// A listing that makes the walk's read-ahead run on purpose rather than by timing luck: it
// reports many threads, makes the listings of the walking thread (its creator) slow so that
// workers get ahead, and can fail or slow chosen listings, hide the entries' kinds and run out of
// memory opening chosen directories. It counts the listings made by other threads, so a test can
// show that workers did list.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "scan/file_system.h"

namespace kestrum::testing {

class ForcedReadAheadFileSystem final : public FileSystem {
 public:
  ForcedReadAheadFileSystem(FileSystem& inner, unsigned threads)
      : inner_(inner), threads_(threads), walker_(std::this_thread::get_id()) {}
  // Over the platform's listing, which it owns; the creating thread is the walking one.
  explicit ForcedReadAheadFileSystem(unsigned threads)
      : owned_(MakePlatformFileSystem(1)),
        inner_(*owned_),
        threads_(threads),
        walker_(std::this_thread::get_id()) {}

  // Set before the walk starts. Every listing of the walking thread after its first waits this
  // long; until a worker has listed, it waits instead for one to do so, for at most
  // `worker_start_budget` in all, so that workers list however late a loaded machine runs them
  // and a walk that hands nothing over is held up only that long.
  std::chrono::microseconds walker_listing_delay{300};
  std::chrono::milliseconds worker_start_budget{1000};
  std::set<std::string> fail_listing;  // directory names: listed up to here, then EIO
  // Directory names whose listing pauses `slow_pauses` times, `slow_pause` apart.
  std::set<std::string> slow_listing;
  int slow_pauses = 0;
  std::chrono::microseconds slow_pause{0};
  bool hide_kinds = false;  // every entry listed of unknown kind, as some file systems do
  // Directory names whose opening throws std::bad_alloc, as when memory runs out.
  std::set<std::string> exhaust_open;

  std::uint64_t WorkerListings() const { return worker_listings_.load(); }
  // Directories opened again on the way back up.
  std::uint64_t AncestorOpenings() const { return ancestor_openings_.load(); }
  // Listings stopped part-way by their caller.
  std::uint64_t ListingsCut() const { return listings_cut_.load(); }
  // Whether a worker has begun one of the slow listings.
  bool SlowListingStartedOnWorker() const { return slow_started_on_worker_.load(); }

  unsigned Threads() const override { return threads_; }
  int OpenRoot(std::string_view path, DirHandle& out) override {
    const int error = inner_.OpenRoot(path, out);
    if (error == 0) Name(out, "");
    return error;
  }
  int OpenChild(DirHandle parent, std::string_view name, DirHandle& out) override {
    if (exhaust_open.contains(std::string(name))) throw std::bad_alloc();
    const int error = inner_.OpenChild(parent, name, out);
    if (error == 0) Name(out, std::string(name));
    return error;
  }
  int OpenAncestor(DirHandle dir, std::size_t levels, DirHandle& out) override {
    ancestor_openings_.fetch_add(1);
    const int error = inner_.OpenAncestor(dir, levels, out);
    if (error == 0) Name(out, "..");
    return error;
  }
  void Close(DirHandle dir) override {
    {
      const std::lock_guard lock(mutex_);
      names_.erase(dir);
    }
    inner_.Close(dir);
  }
  int Identify(DirHandle dir, DirIdentity& out) override { return inner_.Identify(dir, out); }
  bool IsSystemFileSystem(DirHandle dir) override { return inner_.IsSystemFileSystem(dir); }
  int ReadEntries(DirHandle dir, NameList& out,
                  const std::function<bool()>& between_reads) override {
    const bool walker = std::this_thread::get_id() == walker_;
    if (walker) {
      HoldWalkerForAWorker();
    } else {
      CountWorkerListing();
    }
    const std::string name = NameOf(dir);
    const bool slow = slow_listing.contains(name);
    if (slow && !walker) slow_started_on_worker_.store(true);
    // Counts the listings whose caller asked to stop part-way.
    const std::function<bool()> pause = [this, &between_reads] {
      if (!between_reads || between_reads()) return true;
      listings_cut_.fetch_add(1);
      return false;
    };
    const std::size_t before = out.size();
    int error = inner_.ReadEntries(dir, out, pause);
    for (int k = 0; slow && error == 0 && k < slow_pauses; ++k) {
      std::this_thread::sleep_for(slow_pause);
      if (!pause()) error = ECANCELED;
    }
    if (hide_kinds) {
      for (std::size_t i = before; i < out.size(); ++i) out.set_kind(i, EntryKind::kUnknown);
    }
    if (error == 0 && fail_listing.contains(name)) error = EIO;
    return error;
  }
  void StatEntries(DirHandle dir, const NameList& list, std::span<const std::uint32_t> indexes,
                   std::span<FileStat> out) override {
    inner_.StatEntries(dir, list, indexes, out);
  }

 private:
  void Name(DirHandle dir, std::string name) {
    const std::lock_guard lock(mutex_);
    names_[dir] = std::move(name);
  }
  void HoldWalkerForAWorker() {
    std::unique_lock lock(started_mutex_);
    if (!walker_listed_) {
      walker_listed_ = true;  // the root: nothing is queued for workers before it is listed
      return;
    }
    if (threads_ <= 1 || worker_listings_.load() != 0 || worker_start_budget.count() <= 0) {
      lock.unlock();
      std::this_thread::sleep_for(walker_listing_delay);
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    worker_listed_.wait_for(lock, worker_start_budget,
                            [this] { return worker_listings_.load() != 0; });
    worker_start_budget -= std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
  }

  void CountWorkerListing() {
    {
      const std::lock_guard lock(started_mutex_);
      worker_listings_.fetch_add(1);
    }
    worker_listed_.notify_all();
  }

  std::string NameOf(DirHandle dir) {
    const std::lock_guard lock(mutex_);
    const auto found = names_.find(dir);
    return found == names_.end() ? std::string() : found->second;
  }

  std::unique_ptr<FileSystem> owned_;
  FileSystem& inner_;
  const unsigned threads_;
  const std::thread::id walker_;
  std::atomic<std::uint64_t> worker_listings_{0};
  std::atomic<std::uint64_t> ancestor_openings_{0};
  std::atomic<std::uint64_t> listings_cut_{0};
  std::atomic<bool> slow_started_on_worker_{false};
  // Guards walker_listed_, worker_start_budget once the walk runs, and the first worker listing's
  // signal; the walking thread waits on worker_listed_, workers notify it.
  std::mutex started_mutex_;
  std::condition_variable worker_listed_;
  bool walker_listed_ = false;
  std::mutex mutex_;                        // guards names_, used by every thread
  std::map<DirHandle, std::string> names_;  // open directories' own names
};

}  // namespace kestrum::testing
