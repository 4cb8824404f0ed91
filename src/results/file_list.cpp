/*
 * Keeps the largest files met during a walk and turns them into text. KeyFiles follows one
 * extension key, counting all of its files and keeping up to a limit of the largest with their
 * full paths. LargestFilesByKey keeps the largest files of every key at once: it shares directory
 * paths through chains of reference-counted folders and lowers the per-key limit when the total
 * kept passes its bound. Both are fed FileCounted once per file (LargestFilesByKey also gets
 * DirectoryEntered, in walk order) and are read back sorted larger first, then by path.
 */
#include "results/file_list.h"

#include <algorithm>
#include <unordered_set>

#include "results/category.h"
#include "results/result_json.h"
#include "results/result_table.h"
#include "scan/file_system.h"
#include "text/number_text.h"
#include "text/unicode.h"

namespace kestrum {
namespace {

// True when `a` goes before `b` in the list: larger first, then by path.
bool ListedBefore(const ListedFile& a, const ListedFile& b) {
  if (a.size != b.size) return a.size > b.size;
  return a.path < b.path;
}

// Offers a file to a heap of at most `limit` (0: no limit) whose front is the least kept by
// `before`. The path is built only for a file that is kept.
template <typename Before, typename MakePath>
void Offer(std::vector<ListedFile>& heap, std::size_t limit, std::uint64_t size, Before before,
           MakePath make_path) {
  // With a limit, the heap's front is the kept file that sorts last, so a newcomer must go before
  // it to take its place.
  const bool full = limit != 0 && heap.size() >= limit;
  // A pathless probe: it goes first among equal sizes, so only the sizes can rule it out.
  if (full && !before(ListedFile{size, {}}, heap.front())) return;
  ListedFile file{size, make_path()};
  // With no limit, files are only appended without heap order; SortedList sorts them when they are
  // read.
  if (limit == 0) {
    heap.push_back(std::move(file));
    return;
  }
  if (full) {
    // When sizes are equal, the real path decides, so a path after the front's is refused.
    if (!before(file, heap.front())) return;
    // pop_heap moves the front to the back, the newcomer overwrites it there, and push_heap then
    // restores the order.
    std::pop_heap(heap.begin(), heap.end(), before);
    heap.back() = std::move(file);
  } else {
    heap.push_back(std::move(file));
  }
  std::push_heap(heap.begin(), heap.end(), before);
}

// Larger first, then the first met: the front of a heap ordered by it is the one to let go.
constexpr auto kKeptOver = [](const auto& a, const auto& b) {
  return a.size != b.size ? a.size > b.size : a.met < b.met;
};

std::vector<ListedFile> SortedList(std::vector<ListedFile> files) {
  std::sort(files.begin(), files.end(), ListedBefore);
  return files;
}

}  // namespace

KeyFiles::KeyFiles(std::string key, std::string root, std::size_t limit)
    : key_(std::move(key)), root_(std::move(root)), limit_(limit) {}

void KeyFiles::FileCounted(std::string_view directory, std::string_view name, std::uint64_t size) {
  ExtensionKeyInto(name, key_buffer_);
  if (key_buffer_ != key_) return;
  // count_ and bytes_ cover every matching file, not only those kept under the limit.
  ++count_;
  bytes_ += size;
  Offer(kept_, limit_, size, ListedBefore, [&] {
    std::string path = root_;
    path.append(directory);
    path.append(name);
    return path;
  });
}

std::vector<ListedFile> KeyFiles::Largest() const { return SortedList(kept_); }

// per_key is raised to at least 1 and floor is clamped between 1 and per_key; holding_ has a
// bucket head for every held count from 0 to per_key.
LargestFilesByKey::LargestFilesByKey(std::size_t per_key, std::size_t total, std::size_t floor)
    : per_key_(std::max<std::size_t>(per_key, 1)),
      total_(total),
      floor_(std::clamp<std::size_t>(floor, 1, per_key_)),
      holding_(per_key_ + 1, nullptr) {}

// Takes over each parent whose only owner is this chain and releases them in a loop, so destroying
// a deep chain does not recurse once per level.
LargestFilesByKey::Folder::~Folder() {
  std::shared_ptr<const Folder> up = std::move(parent);
  while (up && up.use_count() == 1) up = std::move(up->parent);
}

void LargestFilesByKey::DirectoryEntered(std::string_view directory) {
  // In walk order the parent is on the line of the last directory entered, the one there as long
  // as this path less its own name: a step of the name's length, whatever the depth.
  std::size_t parent_length = 0;
  // For "a/b/" the search starts before the trailing separator and finds the one after "a", giving
  // a parent length of 2; with no earlier separator it is 0.
  if (directory.size() > 1) {
    const std::size_t separator = directory.find_last_of(kPathSeparator, directory.size() - 2);
    parent_length = separator == std::string_view::npos ? 0 : separator + 1;
  }
  while (!folders_.empty() && folders_.back()->length > parent_length) folders_.pop_back();
  // An empty path, an empty stack or a parent that is not on the stack starts a new chain whose
  // single folder holds the whole path.
  if (directory.empty() || folders_.empty() || folders_.back()->length != parent_length) {
    folders_.clear();
    folders_.push_back(std::make_shared<const Folder>(nullptr, directory, directory.size()));
  } else {
    // Otherwise the folder stores only its own name and points to its parent, which holds the rest
    // of the path.
    folders_.push_back(std::make_shared<const Folder>(
        folders_.back(), directory.substr(parent_length), directory.size()));
  }
}

void LargestFilesByKey::FileCounted(std::string_view directory, std::string_view name,
                                    std::uint64_t size) {
  // A host that does not tell the directories entered still gets right paths, at a copy each.
  if (folders_.empty() || folders_.back()->length != directory.size()) {
    folders_.clear();
    DirectoryEntered(directory);
  }
  ExtensionKeyInto(name, key_buffer_);
  auto found = keys_.find(key_buffer_);
  if (found == keys_.end()) found = keys_.emplace(key_buffer_, KeyList{}).first;
  KeyList& list = found->second;
  ++list.count;
  // met_ numbers every file across all keys; this number settles ties among equal sizes.
  ++met_;
  // Under the limit every file is kept, and the key moves up one bucket in holding_.
  if (list.heap.size() < per_key_) {
    Keep(list, name, size);
    Grew(list);
  } else if (size > list.heap.front().size) {
    // Of equal sizes the first met stay: only a larger file takes a place.
    std::pop_heap(list.heap.begin(), list.heap.end(), kKeptOver);
    // The smallest, last-met kept file leaves and Keep pushes the newcomer, so the held count and
    // the bucket stay the same.
    list.heap.pop_back();
    Keep(list, name, size);
  }
}

void LargestFilesByKey::Keep(KeyList& list, std::string_view name, std::uint64_t size) {
  list.heap.push_back(Kept{size, met_, folders_.back(), std::string(name)});
  std::push_heap(list.heap.begin(), list.heap.end(), kKeptOver);
}

std::string LargestFilesByKey::PathOf(const Folder& folder, std::string_view name) {
  // folder.length is the length of the whole directory path, so the buffer is sized once; each
  // folder's name fills the slot that ends at its own length, walking up to the root.
  std::string path(folder.length + name.size(), '\0');
  name.copy(path.data() + folder.length, name.size());
  for (const Folder* step = &folder; step != nullptr; step = step->parent.get()) {
    step->name.copy(path.data() + step->length - step->name.size(), step->name.size());
  }
  return path;
}

void LargestFilesByKey::Grew(KeyList& list) {
  const std::size_t held = list.heap.size();
  // A key that now holds one file was in no bucket before, so there is nothing to unlink.
  if (held > 1) Unlink(list, held - 1);
  Link(list, held);
  ++kept_total_;
  while (kept_total_ > total_ && per_key_ > floor_) LowerPerKey();
}

// Every key that holds the most lets its least file go; the files of keys met late are kept at
// the cost of those of keys met early.
void LargestFilesByKey::LowerPerKey() {
  // All the keys at the current limit move, one file lighter, into the bucket below, which becomes
  // the new top.
  KeyList* list = holding_[per_key_];
  holding_[per_key_] = nullptr;
  --per_key_;
  while (list != nullptr) {
    KeyList* const next = list->next;
    std::pop_heap(list->heap.begin(), list->heap.end(), kKeptOver);
    list->heap.pop_back();
    // Capacity is given back once it exceeds twice the size plus 16: 40 slots for 10 files (40 >
    // 36).
    if (list->heap.capacity() > 2 * list->heap.size() + 16) list->heap.shrink_to_fit();
    --kept_total_;
    Link(*list, per_key_);
    list = next;
  }
}

// Pushes the list onto the head of its bucket and overwrites its links, so it must not still be
// linked elsewhere.
void LargestFilesByKey::Link(KeyList& list, std::size_t held) {
  list.previous = nullptr;
  list.next = holding_[held];
  if (list.next != nullptr) list.next->previous = &list;
  holding_[held] = &list;
}

// `held` must be the count the list was linked under, because the head of that bucket is updated
// when the list comes first in it.
void LargestFilesByKey::Unlink(KeyList& list, std::size_t held) {
  if (list.previous != nullptr) {
    list.previous->next = list.next;
  } else {
    holding_[held] = list.next;
  }
  if (list.next != nullptr) list.next->previous = list.previous;
  list.previous = list.next = nullptr;
}

std::vector<ListedFile> LargestFilesByKey::Largest(std::string_view key) const {
  const auto found = keys_.find(std::string(key));
  if (found == keys_.end()) return {};
  std::vector<ListedFile> files;
  files.reserve(found->second.heap.size());
  // Full paths are rebuilt from the folder chains only here, when they are read.
  for (const Kept& kept : found->second.heap) {
    files.push_back({kept.size, PathOf(*kept.folder, kept.name)});
  }
  return SortedList(std::move(files));
}

std::uint64_t LargestFilesByKey::Count(std::string_view key) const {
  const auto found = keys_.find(std::string(key));
  return found == keys_.end() ? 0 : found->second.count;
}

// An estimate: strings over 15 characters count a heap block of capacity plus one, each node adds
// 16 bytes, and shared folders are counted once through the set.
std::size_t LargestFilesByKey::MemoryUse() const {
  const auto heap_bytes = [](const std::string& text) {
    return text.capacity() > 15 ? text.capacity() + 1 : 0;
  };
  std::size_t bytes = keys_.bucket_count() * sizeof(void*) + holding_.capacity() * sizeof(void*) +
                      folders_.capacity() * sizeof(folders_[0]);
  std::unordered_set<const Folder*> folders;
  const auto add_folders = [&](const Folder* folder) {
    for (; folder != nullptr && folders.insert(folder).second; folder = folder->parent.get())
      bytes += 16 + sizeof(Folder) + heap_bytes(folder->name);
  };
  for (const auto& folder : folders_) add_folders(folder.get());
  for (const auto& [key, list] : keys_) {
    bytes += sizeof(std::pair<const std::string, KeyList>) + 16 + heap_bytes(key);
    bytes += list.heap.capacity() * sizeof(Kept);
    for (const Kept& kept : list.heap) {
      bytes += heap_bytes(kept.name);
      add_folders(kept.folder.get());
    }
  }
  return bytes;
}

std::string RowShareText(std::uint64_t count, Uint128 bytes, const RunCounts& run) {
  return "ファイル数の割合:" + PercentText(count, run.files) +
         "% ファイルサイズの割合:" + PercentText(bytes, run.bytes) +
         "% 平均サイズ:" + AverageSizeText(bytes, count);
}

std::string FileListTsv(const std::vector<ListedFile>& files, std::string_view line_end,
                        bool header) {
  std::string text;
  if (header) {
    text += "ファイルサイズ\tパス";
    text += line_end;
  }
  for (const ListedFile& file : files) {
    text += PlainDigits(file.size);
    text += '\t';
    text += TsvCell(file.path);
    text += line_end;
  }
  return text;
}

std::string FileListSummary(std::string_view key, std::uint64_t count, Uint128 bytes,
                            const RunCounts& run) {
  return "拡張子:" + ShownText(key) + " ファイル数:" + PlainDigits(count) + " (" +
         PercentText(count, run.files) + "%) ファイルサイズ:" + SizeText(bytes) + " (" +
         PercentText(bytes, run.bytes) + "%) 平均サイズ:" + AverageSizeText(bytes, count);
}

std::string FileListLine(const ListedFile& file) {
  std::string line;
  AppendRightAligned(line, SizeText(file.size), 18);
  line += "  ";
  AppendShownText(line, file.path);
  return line;
}

std::string FileListJson(const KeyFiles& files, std::string_view root, bool stopped) {
  std::string out = "{\n";
  out += "  \"root\": " + JsonString(root) + RawBytesMember("raw_root", root) + ",\n";
  out += std::string("  \"stopped\": ") + (stopped ? "true" : "false") + ",\n";
  out += "  \"key\": " + JsonString(files.key()) + RawBytesMember("raw_key", files.key()) + ",\n";
  out += "  \"category\": " + JsonString(CategoryName(CategoryOf(files.key()))) + ",\n";
  out += "  \"count\": " + PlainDigits(files.count()) + ",\n";
  out += "  \"bytes\": " + files.bytes().ToDecimal() + ",\n";
  out += "  \"files\": [";
  // first sets the separators: an empty list prints as [], and otherwise each entry goes on its
  // own line.
  bool first = true;
  for (const ListedFile& file : files.Largest()) {
    out += first ? "\n" : ",\n";
    first = false;
    out += "    {\"path\": " + JsonString(file.path) + ", \"bytes\": " + PlainDigits(file.size) +
           RawBytesMember("raw_path", file.path) + "}";
  }
  out += first ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

}  // namespace kestrum
