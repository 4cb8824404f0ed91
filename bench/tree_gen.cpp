/*
 * Builds a benchmark directory tree on disk from a TreeShape, so that the same shape always gives
 * the same tree. Plan draws everything from one splitmix64 stream seeded by the shape, in a fixed
 * order: all directories first, then all files. It records each directory's parent and name and
 * each file's name and size in a Planned record, and touches no disk. Build then walks the parent
 * links depth first and creates each directory and its files through descriptors opened relative
 * to the parent. GenerateTree creates and opens the root, runs Plan then Build, and returns the
 * first error as "name: reason", or an empty string.
 */
#include "tree_gen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace kestrum::bench {
namespace {

// splitmix64: small, fast and the same everywhere, unlike the standard distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // Adding a fixed odd increment modulo 2^64 walks the state through every 64-bit value before
    // it repeats; the two multiply-xor steps then scatter neighbouring states.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // n must not be zero, since the remainder would divide by it; Below(100) gives 0 to 99.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  // The top 53 bits scaled by 2^-53 give a double in [0, 1), and each such value is exactly
  // representable.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  double Normal() {
    // This is Box–Muller. Unit can return 0, and log(0) would be infinite, so u is kept at 1e-300
    // or above.
    const double u = std::max(Unit(), 1e-300);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * Unit());
  }

 private:
  std::uint64_t state_;
};

constexpr std::array<std::string_view, 40> kCommonExtensions = {
    "txt", "jpg", "png", "c",    "h",   "cpp",  "js",  "html", "pdf", "gz",
    "mp3", "mp4", "log", "json", "xml", "py",   "o",   "so",   "md",  "csv",
    "zip", "doc", "xls", "svg",  "css", "java", "rs",  "go",   "ts",  "hpp",
    "sh",  "ini", "dat", "bin",  "tar", "jpeg", "gif", "wav",  "yml", "docx",
};

std::string ExtensionName(std::size_t index) {
  // Indices past the 40 common names get generated ones.
  if (index < kCommonExtensions.size()) return std::string(kCommonExtensions[index]);
  std::string name = "x";
  // The index is written as base-26 letters after "x", least significant digit first: index 40
  // gives 40 % 26 = 14 → 'o', then 1 → 'b', so "xob".
  for (std::size_t n = index; n != 0; n /= 26) name += static_cast<char>('a' + n % 26);
  return name;
}

// Zipf with exponent 1: a few extensions hold most files, a long tail holds the rest.
class Zipf {
 public:
  explicit Zipf(std::size_t n) : cumulative_(n) {
    double sum = 0;
    // cumulative_ holds running sums of 1/(i+1), normalised so the last is 1. For n = 3 that is 1,
    // 1.5, 1.833, which becomes 0.545, 0.818, 1.0.
    for (std::size_t i = 0; i < n; ++i) cumulative_[i] = sum += 1.0 / static_cast<double>(i + 1);
    for (double& c : cumulative_) c /= sum;
  }
  std::size_t Draw(Random& random) const {
    const auto it = std::lower_bound(cumulative_.begin(), cumulative_.end(), random.Unit());
    // The first entry not below the drawn unit is taken, so index i comes up in proportion to
    // 1/(i+1): u = 0.7 with n = 3 gives 1. The min keeps a rounding shortfall in the last sum from
    // running past the end.
    return std::min<std::size_t>(it - cumulative_.begin(), cumulative_.size() - 1);
  }

 private:
  std::vector<double> cumulative_;
};

// Log-normal around a few kilobytes with a long tail; some empty files.
std::uint64_t FileSize(Random& random) {
  // About 3 files in 100 are empty.
  if (random.Below(100) < 3) return 0;
  // The median is e^8.5, about 4,900 bytes, and the spread of 2.5 gives the long tail.
  const double size = std::exp(8.5 + 2.5 * random.Normal());
  // Sizes are capped at 2^40 bytes; the files are sparse, so even this costs no blocks.
  return static_cast<std::uint64_t>(std::min(size, 0x1.0p40));
}

std::string HexName(std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // The do-while makes index 0 give "0" and not an empty name; 255 gives "ff".
  do {
    text += kDigits[n % 16];
    n /= 16;
  } while (n != 0);
  std::reverse(text.begin(), text.end());
  return text;
}

// Names without extension, upper case, several dots, hidden, and a trailing dot, now and then.
std::string FileName(std::size_t index, const std::string& extension, bool keep_extension,
                     bool marked, Random& random) {
  std::string base = random.Below(4) == 0 ? "IMG_" : "f";
  base += HexName(index);
  // Without the mark, hex digits a–f can run into the random letters, so two indices can spell the
  // same name, for example 0x1a with no letters and 1 followed by 'a'. The underscore keeps them
  // apart.
  if (marked) base += '_';
  for (std::size_t n = random.Below(9); n > 0; --n)
    base += static_cast<char>('a' + random.Below(26));
  // Each draw of 1000 chooses a form. Below 60 drops the extension, 60–99 upper-cases it, 100–139
  // puts a further dot before it, 140–159 hides the name, 160–164 ends it in a bare dot, and the
  // rest are plain. When keep_extension is set, the forms that would lose or hide the extension
  // fall through to the plain name.
  const std::size_t pick = random.Below(1000);
  std::string upper = extension;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (pick < 60) return keep_extension ? base + "." + upper : base;
  if (pick < 100) return base + "." + upper;
  if (pick < 140) return base + (pick % 2 == 0 ? ".tar." : ".v2.backup.") + extension;
  if (pick < 160 && !keep_extension) return "." + base + "." + extension;
  if (pick < 165 && !keep_extension) return base + ".";
  return base + "." + extension;
}

std::string Numbered(std::string_view prefix, std::size_t n) {
  std::string name(prefix);
  name += std::to_string(n);
  return name;
}

// Some directories carry a dot or are hidden: neither may change a key or be entered.
std::string DirectoryName(std::size_t index, Random& random) {
  // About 1 in 100 directories is hidden and 3 in 100 carry ".d". The index makes every name
  // distinct.
  const std::size_t pick = random.Below(100);
  if (pick == 0) return Numbered(".cache", index);
  if (pick < 4) return Numbered("D", index) + ".d";
  return Numbered("d", index);
}

std::string CreateFiles(int dir, const std::vector<std::string>& names,
                        const std::vector<std::uint64_t>& sizes) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    // O_EXCL makes a name that already exists an error rather than an overwrite.
    const int fd = ::openat(dir, names[i].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return names[i] + ": " + std::strerror(errno);
    // ftruncate sets the length without writing any data. The descriptor is closed before the
    // result is checked, so no return path leaves it open.
    const bool sized = ::ftruncate(fd, static_cast<off_t>(sizes[i])) == 0;
    ::close(fd);
    if (!sized) return names[i] + ": " + std::strerror(errno);
  }
  return {};
}

// These are parallel vectors indexed by directory number, with 0 as the root. parent[0] is unused,
// and file_names[d] and file_sizes[d] always have the same length.
struct Planned {
  std::vector<std::size_t> parent;
  std::vector<std::string> dir_names;
  std::vector<std::vector<std::string>> file_names;
  std::vector<std::vector<std::uint64_t>> file_sizes;
};

Planned Plan(const TreeShape& shape) {
  Random random(shape.seed);
  Planned plan;
  // directories counts the root, so it must be at least 1.
  plan.parent.assign(shape.directories, 0);
  plan.dir_names.assign(shape.directories, "");
  for (std::size_t d = 1; d < shape.directories; ++d) {
    // A random recursive tree: depth grows like the logarithm of the count, as real trees do.
    plan.parent[d] = shape.chain ? d - 1 : random.Below(d);
    // Hidden directories stay leaves: a hidden subtree would hide an unknown share of the tree.
    while (plan.dir_names[plan.parent[d]].starts_with('.')) plan.parent[d] = random.Below(d);
    // Directory names are drawn while the parents are being drawn; moving either draw would change
    // every later value of the stream.
    plan.dir_names[d] = shape.chain ? Numbered("d", d) : DirectoryName(d, random);
  }
  plan.file_names.assign(shape.directories, {});
  plan.file_sizes.assign(shape.directories, {});
  const Zipf zipf(shape.extensions);
  for (std::size_t f = 0; f < shape.files; ++f) {
    // The first files take every extension once, so the count of distinct keys is exact.
    const bool every_one = f < shape.extensions;
    // For example, with 300 extensions, files 0–299 take extensions 0–299 in turn, and later files
    // draw from the Zipf tail.
    const std::size_t extension = every_one ? f : zipf.Draw(random);
    // In even mode files are dealt round the directories: 5 files over 2 directories go to 0, 1,
    // 0, 1, 0.
    std::size_t dir = shape.even ? f % shape.directories : random.Below(shape.directories);
    while (every_one && plan.dir_names[dir].starts_with('.')) dir = random.Below(shape.directories);
    plan.file_names[dir].push_back(
        FileName(f, ExtensionName(extension), every_one, shape.marked_numbers, random));
    plan.file_sizes[dir].push_back(FileSize(random));
  }
  return plan;
}

// Opens each directory relative to its parent, so a chain deeper than PATH_MAX is no problem.
std::string Build(const Planned& plan, int root_fd) {
  const std::size_t count = plan.parent.size();
  std::vector<std::vector<std::size_t>> children(count);
  // Children are listed in increasing number, which fixes the order of creation.
  for (std::size_t d = 1; d < count; ++d) children[plan.parent[d]].push_back(d);
  struct Open {
    std::size_t dir;
    int fd;
    std::size_t next_child;
  };
  // The stack holds one entry per open directory, each with the position of the next child it will
  // create.
  std::vector<Open> stack = {{0, root_fd, 0}};
  if (auto error = CreateFiles(root_fd, plan.file_names[0], plan.file_sizes[0]); !error.empty())
    return error;
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next_child == children[top.dir].size()) {
      // The root's descriptor belongs to GenerateTree and is closed there.
      if (top.fd != root_fd) ::close(top.fd);
      stack.pop_back();
      continue;
    }
    const std::size_t child = children[top.dir][top.next_child++];
    const char* name = plan.dir_names[child].c_str();
    if (::mkdirat(top.fd, name, 0755) != 0)
      return plan.dir_names[child] + ": " + std::strerror(errno);
    const int fd = ::openat(top.fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return plan.dir_names[child] + ": " + std::strerror(errno);
    if (auto error = CreateFiles(fd, plan.file_names[child], plan.file_sizes[child]);
        !error.empty()) {
      ::close(fd);
      return error;
    }
    // A chain keeps only its deepest descriptor; ancestors have nothing left to do.
    if (top.next_child == children[top.dir].size() && top.fd != root_fd) {
      ::close(top.fd);
      stack.pop_back();
    }
    stack.push_back({child, fd, 0});
  }
  return {};
}

}  // namespace

std::optional<TreeShape> ShapeNamed(std::string_view name) {
  // The fields are given in order: name, files, directories, extensions, chain, seed, even,
  // marked_numbers. Each shape has its own seed, so no two shapes share a stream.
  if (name == "wide") return TreeShape{"wide", 200'000, 20'000, 300, false, 11};
  if (name == "exts") return TreeShape{"exts", 100'000, 1'000, 50'000, false, 12};
  if (name == "flat") return TreeShape{"flat", 100'000, 1, 300, false, 13};
  if (name == "deep") return TreeShape{"deep", 15'000, 1'501, 300, true, 14};
  if (name == "small") return TreeShape{"small", 3'000, 300, 60, false, 15};
  if (name == "keys") return TreeShape{"keys", 100'000, 100, 100'000, false, 16};
  if (name == "million") return TreeShape{"million", 1'000'000, 100'000, 1'000, false, 17};
  // With even dealing, 60,000 files over 20,000 nested levels give 3 files a level.
  if (name == "chain") return TreeShape{"chain", 60'000, 20'000, 300, true, 18, true};
  if (name == "folders") return TreeShape{"folders", 100'000, 100'000, 300, false, 19, true};
  if (name == "share") return TreeShape{"share", 20'000, 2'000, 300, false, 21};
  // A million names in a single directory need the mark to stay distinct.
  if (name == "huge") return TreeShape{"huge", 1'000'000, 1, 1'000, false, 20, false, true};
  return std::nullopt;
}

std::vector<std::string> BenchmarkShapeNames() {
  // This is a subset of the shapes ShapeNamed knows; small, keys, share and huge are left out.
  return {"wide", "exts", "flat", "deep", "chain", "folders", "million"};
}

std::string GenerateTree(const TreeShape& shape, const std::string& root) {
  // mkdir fails if root already exists, so no tree is ever generated into an existing directory.
  if (::mkdir(root.c_str(), 0755) != 0) return root + ": " + std::strerror(errno);
  const int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) return root + ": " + std::strerror(errno);
  const std::string error = Build(Plan(shape), root_fd);
  ::close(root_fd);
  return error;
}

}  // namespace kestrum::bench
