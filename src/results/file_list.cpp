#include "results/file_list.h"

#include <algorithm>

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

}  // namespace

KeyFiles::KeyFiles(std::string key, std::string root, std::size_t limit)
    : key_(std::move(key)), root_(std::move(root)), limit_(limit) {}

void KeyFiles::FileCounted(std::string_view directory, std::string_view name, std::uint64_t size) {
  ExtensionKeyInto(name, key_buffer_);
  if (key_buffer_ != key_) return;
  ++count_;
  bytes_ += size;
  const bool full = limit_ != 0 && kept_.size() >= limit_;
  if (full && size < kept_.front().size) return;  // cheap test before a path is built
  ListedFile file{size, root_};
  file.path.append(directory);
  file.path.append(name);
  if (limit_ == 0) {
    kept_.push_back(std::move(file));
    return;
  }
  if (full) {
    if (!ListedBefore(file, kept_.front())) return;
    std::pop_heap(kept_.begin(), kept_.end(), ListedBefore);
    kept_.back() = std::move(file);
  } else {
    kept_.push_back(std::move(file));
  }
  std::push_heap(kept_.begin(), kept_.end(), ListedBefore);
}

std::vector<ListedFile> KeyFiles::Largest() const {
  std::vector<ListedFile> sorted = kept_;
  std::sort(sorted.begin(), sorted.end(), ListedBefore);
  return sorted;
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
