#include "results/file_list.h"

#include <algorithm>

#include "results/category.h"
#include "results/result_json.h"
#include "results/result_table.h"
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
// `before`; a heap that may not grow only exchanges. The path is built only for a file that is
// kept. True when the heap grew.
template <typename Before, typename MakePath>
bool Offer(std::vector<ListedFile>& heap, std::size_t limit, bool may_grow, std::uint64_t size,
           Before before, MakePath make_path) {
  const bool full = !may_grow || (limit != 0 && heap.size() >= limit);
  // A pathless probe: it goes first among equal sizes, so only the sizes can rule it out.
  if (full && (heap.empty() || !before(ListedFile{size, {}}, heap.front()))) return false;
  ListedFile file{size, make_path()};
  if (limit == 0 && may_grow) {
    heap.push_back(std::move(file));
    return true;
  }
  if (full) {
    if (!before(file, heap.front())) return false;
    std::pop_heap(heap.begin(), heap.end(), before);
    heap.back() = std::move(file);
    std::push_heap(heap.begin(), heap.end(), before);
    return false;
  }
  heap.push_back(std::move(file));
  std::push_heap(heap.begin(), heap.end(), before);
  return true;
}

// During a run sizes alone decide, so a file no larger than the least kept costs no path: of
// equal sizes at the bound, the first met stay.
bool Larger(const ListedFile& a, const ListedFile& b) { return a.size > b.size; }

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
  ++count_;
  bytes_ += size;
  Offer(kept_, limit_, true, size, ListedBefore, [&] {
    std::string path = root_;
    path.append(directory);
    path.append(name);
    return path;
  });
}

std::vector<ListedFile> KeyFiles::Largest() const { return SortedList(kept_); }

LargestFilesByKey::LargestFilesByKey(std::size_t per_key, std::size_t total)
    : per_key_(per_key), total_(total) {}

void LargestFilesByKey::FileCounted(std::string_view directory, std::string_view name,
                                    std::uint64_t size) {
  ExtensionKeyInto(name, key_buffer_);
  auto found = keys_.find(key_buffer_);
  if (found == keys_.end()) found = keys_.emplace(key_buffer_, KeyList{}).first;
  KeyList& list = found->second;
  ++list.count;
  const bool grew = Offer(list.heap, per_key_, kept_total_ < total_, size, Larger, [&] {
    std::string path(directory);
    path.append(name);
    return path;
  });
  if (grew) ++kept_total_;
}

std::vector<ListedFile> LargestFilesByKey::Largest(std::string_view key) const {
  const auto found = keys_.find(std::string(key));
  return found == keys_.end() ? std::vector<ListedFile>() : SortedList(found->second.heap);
}

std::uint64_t LargestFilesByKey::Count(std::string_view key) const {
  const auto found = keys_.find(std::string(key));
  return found == keys_.end() ? 0 : found->second.count;
}

std::size_t LargestFilesByKey::MemoryUse() const {
  std::size_t bytes = keys_.bucket_count() * sizeof(void*);
  for (const auto& [key, list] : keys_) {
    bytes += sizeof(std::pair<const std::string, KeyList>) + 16 + key.capacity();
    bytes += list.heap.capacity() * sizeof(ListedFile);
    for (const ListedFile& file : list.heap) {
      if (file.path.capacity() > 15) bytes += file.path.capacity() + 1;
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
