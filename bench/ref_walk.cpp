// kestrum-ref-walk DIR: the least a walker must do for the same table, as a yardstick. One
// thread, descriptors relative to the parent, entry types from the listing, one fstatat a file,
// a hash map; no order, no progress, no checks. Prints key, count and bytes per extension.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Row {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
};

std::string KeyOf(const char* name) {
  const char* dot = nullptr;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c == '.') dot = c;
  }
  if (dot == nullptr) return "なし";
  std::string key(dot + 1);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

void Walk(int dir, std::unordered_map<std::string, Row>& rows, std::vector<char>& buffer) {
  std::vector<std::string> subdirs;
  for (;;) {
    const long got = getdents64(dir, buffer.data(), buffer.size());
    if (got <= 0) break;
    for (long offset = 0; offset < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
      offset += entry->d_reclen;
      if (entry->d_name[0] == '.') continue;
      unsigned char type = entry->d_type;
      struct stat st;
      if (type == DT_REG || type == DT_UNKNOWN) {
        if (fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
      }
      if (type == DT_REG) {
        Row& row = rows[KeyOf(entry->d_name)];
        ++row.count;
        row.bytes += static_cast<std::uint64_t>(st.st_size);
      } else if (type == DT_DIR) {
        subdirs.emplace_back(entry->d_name);
      }
    }
  }
  for (const std::string& name : subdirs) {
    const int child = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    Walk(child, rows, buffer);
    close(child);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrum-ref-walk DIR\n");
    return 2;
  }
  // Deep chains keep one descriptor a level open.
  struct rlimit files {};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  const int root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return 2;
  std::unordered_map<std::string, Row> rows;
  std::vector<char> buffer(64 * 1024);
  Walk(root, rows, buffer);
  for (const auto& [key, row] : rows) {
    std::printf("%s\t%llu\t%llu\n", key.c_str(), static_cast<unsigned long long>(row.count),
                static_cast<unsigned long long>(row.bytes));
  }
  return 0;
}
