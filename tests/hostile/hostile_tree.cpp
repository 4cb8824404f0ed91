/*
 * Builds directory trees that stress a file-tree walker, each as a HostileCase holding its root,
 * the counts a walk should report, any mounts and outside directories it made, and why it could
 * not be built. TreeCases lists the builders by name. Workspace gives them a temporary parent,
 * takes over their mounts and outside paths through Adopt, and undoes both when destroyed. The
 * process helpers unshare the mount namespace and drop root's permission-override capabilities,
 * either for a scope or for every later exec. ChangingTree keeps one subtree changing from a
 * background thread while a walk runs.
 */
#include "hostile_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "file_tree.h"
#include "sanitizers.h"

namespace kestrum::hostile {
namespace {

// Reads errno when it throws, so it must be reached before any other call can overwrite errno.
[[noreturn]] void Fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Only a negative result counts as failure, matching the -1 returned by the system calls it wraps.
void Check(int result, const std::string& what) {
  if (result < 0) Fail(what);
}

std::string Join(const std::string& parent, std::string_view name) {
  return parent + "/" + std::string(name);
}

std::string ErrorText(int error) { return std::strerror(error); }

void Link(const std::string& target, const std::string& path) {
  Check(::symlink(target.c_str(), path.c_str()), "symlink " + path);
}

// The case's directory is created under parent with the case's own name, so the names in
// kTreeCases and the directories on disk match.
HostileCase StartCase(const std::string& parent, std::string_view name) {
  HostileCase built;
  built.name = name;
  built.root = Join(parent, name);
  MakeDirectory(built.root);
  return built;
}

// Directories without read, without search and with mode 000, a file of mode 000 whose length
// is still readable, and a readable sibling after them all.
HostileCase BuildUnreadable(const std::string& parent, const Scale&) {
  HostileCase c = StartCase(parent, "unreadable-directories");
  // For root, these modes would not stop any read, so the case asks to be walked without the
  // permission-override capabilities.
  c.without_dac_override = true;
  const std::string& r = c.root;
  MakeDirectory(r + "/a_no_read");
  WriteFile(r + "/a_no_read/inside.txt", 100);
  MakeDirectory(r + "/b_no_search");
  WriteFile(r + "/b_no_search/x.txt", 100);
  WriteFile(r + "/b_no_search/y.txt", 100);
  MakeDirectory(r + "/b_no_search/sub");
  MakeDirectory(r + "/c_mode_000");
  WriteFile(r + "/c_mode_000/z.txt", 100);
  // Its skip line must stay one line.
  MakeDirectory(r + "/c_mode_000\nsecond line");
  WriteFile(r + "/d_mode_000.dat", 10, 0);
  MakeDirectory(r + "/z_sibling");
  WriteFile(r + "/z_sibling/s1.txt", 1);
  WriteFile(r + "/z_sibling/s2.txt", 2);
  // The modes change only after everything inside is created, because a process without the
  // override cannot create entries in a directory it cannot write or search.
  Check(::chmod((r + "/a_no_read").c_str(), 0300), "chmod");
  Check(::chmod((r + "/b_no_search").c_str(), 0600), "chmod");
  Check(::chmod((r + "/c_mode_000").c_str(), 0), "chmod");
  Check(::chmod((r + "/c_mode_000\nsecond line").c_str(), 0), "chmod");
  // a_no_read and both c_mode_000 whole; in b_no_search its three entries, listed but not
  // statable. The four directories that cannot be opened still count as directories.
  c.expected = {.directories = 7, .files = 3, .bytes = 13, .skipped = 6, .depth = 2};
  return c;
}

HostileCase BuildSymlinks(const std::string& parent, const Scale&) {
  HostileCase c = StartCase(parent, "symbolic-links");
  const std::string& r = c.root;
  WriteFile(r + "/real.txt", 5);
  MakeDirectory(r + "/sub");
  WriteFile(r + "/sub/inner.txt", 7);
  Link("self", r + "/self");
  Link("b", r + "/a");
  Link("a", r + "/b");
  Link("..", r + "/parent");
  Link("..", r + "/sub/ancestor");
  Link(".", r + "/sub/here");
  Link(r, r + "/sub/absolute_ancestor");
  Link("nowhere/at/all", r + "/dangling");
  Link("/", r + "/to_root");
  Link("/proc", r + "/to_proc");
  Link("/dev/zero", r + "/to_zero.bin");
  // Only real.txt (5) and sub/inner.txt (7) count, so no link, whether looping, dangling or
  // leading out of the tree, may be followed or counted.
  c.expected = {.directories = 2, .files = 2, .bytes = 12, .skipped = 0, .depth = 2};
  return c;
}

HostileCase BuildHardLinks(const std::string& parent, const Scale&) {
  HostileCase c = StartCase(parent, "hard-links");
  const std::string& r = c.root;
  WriteFile(r + "/one.dat", 1000);
  MakeDirectory(r + "/sub");
  Check(::link((r + "/one.dat").c_str(), (r + "/two.dat").c_str()), "link");
  Check(::link((r + "/one.dat").c_str(), (r + "/sub/three.DAT").c_str()), "link");
  // Each of the three names counts as a file of its own with the full 1000 bytes, so the shared
  // inode is counted three times.
  c.expected = {.directories = 2, .files = 3, .bytes = 3000, .skipped = 0, .depth = 2};
  return c;
}

// Names from Windows archives and from accidents: Shift_JIS bytes, control characters, the
// separators of other systems, the longest name, cells that a spreadsheet would run.
HostileCase BuildOddNames(const std::string& parent, const Scale&) {
  HostileCase c = StartCase(parent, "odd-names");
  const std::string& r = c.root;
  const std::vector<std::string> files = {
      "sjis.\x83\x65\x83\x4c\x83\x58\x83\x67",  // テキスト in Shift_JIS
      "\x93\xfa\x96\x7b\x8c\xea.txt",           // 日本語
      "tab\there.t\tx",
      "line\nfeed.l\nf",
      "escape\x1b[31m.e\x1bsc",
      "semi;colon.s;c",
      "back\\slash.b\\s",
      std::string(251, 'n') + ".txt",
      "formula.=SUM(A1)",
      "plus.+1",
      "minus.-1",
      "at.@x",
  };
  std::uint64_t length = 0;
  // Each file is one byte longer than the one before, so the 12 files get lengths 1 to 12 and
  // every name maps to a distinct size.
  for (const std::string& name : files) WriteFile(Join(r, name), ++length);
  const std::vector<std::string> directories = {"semi;dir", "line\ndir",
                                                "\x83\x66\x83\x42\x83\x8c"};
  for (const std::string& name : directories) {
    MakeDirectory(Join(r, name));
    // Continuing the count, the three inside.x files get 13, 14 and 15 bytes.
    WriteFile(Join(r, name) + "/inside.x", ++length);
  }
  // With length ending at 15, files is 15 and bytes is 15 * 16 / 2 = 120; the directories are the
  // root and the three named ones.
  c.expected = {.directories = 4,
                .files = length,
                .bytes = length * (length + 1) / 2,
                .skipped = 0,
                .depth = 2};
  return c;
}

// ftruncate extends each file without writing data, so the lengths cost no disk blocks. A failed
// open throws, but a failed ftruncate returns false with a reason, and files made before it stay
// behind.
bool TryBuildSparse(const std::string& root, std::string& why_not) {
  static constexpr std::uint64_t kLengths[] = {(1ULL << 31) - 1, 1ULL << 31, 1ULL << 32, 5ULL << 30,
                                               16ULL << 40};
  MakeDirectory(root);
  int index = 0;
  for (std::uint64_t length : kLengths) {
    const std::string path = root + "/sparse" + std::to_string(index++) + ".img";
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("open " + path);
    const int result = ::ftruncate(fd, static_cast<off_t>(length));
    // errno is saved before close, which may change it.
    const int error = errno;
    ::close(fd);
    if (result != 0) {
      why_not = "a sparse file of " + std::to_string(length) + " bytes: " + ErrorText(error);
      return false;
    }
  }
  return true;
}

// 2^31-1, 2^31, 2^32, 5 GiB and 16 TiB. ext4 stops short of 16 TiB; tmpfs does not.
HostileCase BuildSparse(const std::string& parent, const Scale&) {
  HostileCase c = StartCase(parent, "sparse-files");
  c.expected = {
      .directories = 1,
      .files = 5,
      .bytes = (1ULL << 31) - 1 + (1ULL << 31) + (1ULL << 32) + (5ULL << 30) + (16ULL << 40),
      .skipped = 0,
      .depth = 1};
  // The first try is inside the case directory; on success the root moves down to files, so the
  // walk sees one directory of five files at depth 1.
  std::string why_not;
  if (TryBuildSparse(c.root + "/files", why_not)) {
    c.root += "/files";
    return c;
  }
  char tmpfs[] = "/dev/shm/kestrum-sparse-XXXXXX";
  if (::mkdtemp(tmpfs) != nullptr) {
    // The temporary directory is recorded before the second try, so it is removed even if that try
    // fails.
    c.outside.push_back(tmpfs);
    std::string tmpfs_why_not;
    if (TryBuildSparse(std::string(tmpfs) + "/files", tmpfs_why_not)) {
      c.root = std::string(tmpfs) + "/files";
      return c;
    }
  }
  // The reason given is the first failure's; the /dev/shm reason is dropped.
  c.not_built = why_not + ", here and on /dev/shm";
  return c;
}

// Never opened, so never blocking.
HostileCase BuildSpecialFiles(const std::string& parent, const Scale&) {
  HostileCase c = StartCase(parent, "fifo-and-socket");
  const std::string& r = c.root;
  WriteFile(r + "/plain.txt", 3);
  Check(::mkfifo((r + "/pipe.fifo").c_str(), 0644), "mkfifo");
  // The socket exists only for bind to leave a socket node on disk; it is closed right away.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  Check(sock, "socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = r + "/socket.sock";
  // sun_path must also hold the terminating NUL, so a path of exactly its size is refused.
  if (sock_path.size() >= sizeof address.sun_path) {
    ::close(sock);
    c.not_built = "socket: path longer than a socket address holds";
  } else {
    std::memcpy(address.sun_path, sock_path.c_str(), sock_path.size() + 1);
    const int bound = ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(sock);
    Check(bound, "bind " + sock_path);
  }
  // A device node as well, where this process may make one.
  ::mknod((r + "/zero.dev").c_str(), S_IFCHR | 0666, makedev(1, 5));
  // Only plain.txt counts; the fifo, socket and device node are neither files nor directories.
  c.expected = {.directories = 1, .files = 1, .bytes = 3, .skipped = 0, .depth = 1};
  return c;
}

// Paths of more than 5,000 bytes, past the system's 4,096.
HostileCase BuildLongPath(const std::string& parent, const Scale&) {
  HostileCase c = StartCase(parent, "longer-than-path-limit");
  // Twenty names of 255 characters plus their separators come to 5,120 bytes, past the limit.
  constexpr std::size_t kLevels = 20;
  const std::uint64_t files = BuildChain(c.root, std::string(255, 'L'), kLevels, 5);
  // The expected bytes equal the file count, one byte per file.
  c.expected = {.directories = kLevels + 1,
                .files = files,
                .bytes = files,
                .skipped = 0,
                .depth = kLevels + 1};
  return c;
}

HostileCase BuildDeepChain(const std::string& parent, const Scale& scale) {
  HostileCase c = StartCase(parent, "deep-chain");
  // The walk gets a descriptor limit of 1024, so at the sanitized depth of 20000 it cannot hold
  // one open directory for each level.
  c.open_file_limit = 1024;
  const std::uint64_t files = BuildChain(c.root, "d", scale.deep_levels, 1000);
  c.expected = {.directories = scale.deep_levels + 1,
                .files = files,
                .bytes = files,
                .skipped = 0,
                .depth = scale.deep_levels + 1};
  return c;
}

// One directory of many files; one in a thousand holds a byte, the rest are empty.
HostileCase BuildManyFiles(const std::string& parent, const Scale& scale) {
  HostileCase c = StartCase(parent, "many-files");
  const std::uint64_t bytes = MakeManyFiles(c.root, scale.many_files, 1000);
  c.expected = {
      .directories = 1, .files = scale.many_files, .bytes = bytes, .skipped = 0, .depth = 1};
  return c;
}

// A mount that succeeds is recorded for Workspace to undo; one that fails sets not_built, naming
// the type or "--bind" when type is null, and returns false.
bool Mount(HostileCase& c, const char* source, const std::string& target, const char* type,
           unsigned long flags) {
  if (::mount(source, target.c_str(), type, flags, nullptr) != 0) {
    c.not_built = std::string("mount ") + (type != nullptr ? type : "--bind") + ": " +
                  ErrorText(errno) + " (needs a private mount namespace and CAP_SYS_ADMIN)";
    return false;
  }
  c.mounts.push_back(target);
  return true;
}

// The directory, bound onto its own child, shows up again below itself.
HostileCase BuildBindLoop(const std::string& parent, const Scale&) {
  HostileCase c = StartCase(parent, "bind-mount-onto-child");
  const std::string& r = c.root;
  WriteFile(r + "/a.txt", 1);
  MakeDirectory(r + "/child");
  MakeDirectory(r + "/other");
  WriteFile(r + "/other/o.txt", 2);
  // The return value is not needed, since a failure already sets not_built.
  Mount(c, r.c_str(), r + "/child", nullptr, MS_BIND);
  // The bind-mounted child counts as one skipped entry, not as a directory, so the loop is never
  // entered.
  c.expected = {.directories = 2, .files = 2, .bytes = 3, .skipped = 1, .depth = 2};
  return c;
}

// /proc is a system entry and stays unseen; another real file system is walked.
HostileCase BuildMounts(const std::string& parent, const Scale&) {
  HostileCase c = StartCase(parent, "proc-and-tmpfs-mounts");
  const std::string& r = c.root;
  WriteFile(r + "/x.txt", 1);
  MakeDirectory(r + "/proc");
  MakeDirectory(r + "/tmp");
  MakeDirectory(r + "/zz");
  WriteFile(r + "/zz/y.txt", 2);
  // The && means the tmpfs is tried only if /proc mounted, and t.txt is written only when both
  // did.
  if (Mount(c, "proc", r + "/proc", "proc", 0) && Mount(c, "tmpfs", r + "/tmp", "tmpfs", 0)) {
    WriteFile(r + "/tmp/t.txt", 4);
  }
  // The 7 bytes are x.txt (1), y.txt (2) and t.txt (4).
  c.expected = {.directories = 3, .files = 3, .bytes = 7, .skipped = 0, .depth = 2};
  return c;
}

constexpr CaseBuilder kTreeCases[] = {
    {"unreadable-directories", BuildUnreadable},
    {"symbolic-links", BuildSymlinks},
    {"hard-links", BuildHardLinks},
    {"odd-names", BuildOddNames},
    {"sparse-files", BuildSparse},
    {"fifo-and-socket", BuildSpecialFiles},
    {"longer-than-path-limit", BuildLongPath},
    {"deep-chain", BuildDeepChain, true},
    {"many-files", BuildManyFiles, true},
    {"bind-mount-onto-child", BuildBindLoop},
    {"proc-and-tmpfs-mounts", BuildMounts},
};

struct CapabilitySets {
  // Version 3 describes 64 capabilities in two 32-bit data elements; pid 0 is the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
};

// Both capability numbers are below 32, so these bits belong to data[0] alone.
constexpr std::uint32_t kDacBits = (1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH);

}  // namespace

// For example, the unreadable case reads "7 dirs, 3 files, 13 bytes, 6 skipped, depth 2".
std::string Describe(const Expected& counts) {
  return std::to_string(counts.directories) + " dirs, " + std::to_string(counts.files) +
         " files, " + std::to_string(counts.bytes) + " bytes, " + std::to_string(counts.skipped) +
         " skipped, depth " + std::to_string(counts.depth);
}

Scale DefaultScale() {
  // Builds with sanitizers use this fixed scale; other builds take Scale's own defaults.
  if (kestrum::testing::kSanitized) return {.deep_levels = 20000, .many_files = 100000};
  return {};
}

std::span<const CaseBuilder> TreeCases() { return kTreeCases; }

Workspace::Workspace(std::string_view label) {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/kestrum-" + std::string(label) + "-XXXXXX";
  // mkdtemp replaces the Xs in place, which is why the string's own buffer is passed.
  if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp " + pattern);
  path_ = pattern;
}

// Mounts and outside directories are cleaned up only for cases passed here.
void Workspace::Adopt(const HostileCase& built) {
  mounts_.insert(mounts_.end(), built.mounts.begin(), built.mounts.end());
  outside_.insert(outside_.end(), built.outside.begin(), built.outside.end());
}

Workspace::~Workspace() {
  // Mounts are undone newest first, and MNT_DETACH lets a busy mount go without failing. The
  // directories are removed only after the mounts, so removal does not descend into mounted file
  // systems.
  for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount) {
    ::umount2(mount->c_str(), MNT_DETACH);
  }
  for (const std::string& path : outside_) RemoveTree(path);
  RemoveTree(path_);
}

bool EnterPrivateMountNamespace(std::string& why_not) {
  if (::unshare(CLONE_NEWNS) != 0) {
    why_not = "unshare(CLONE_NEWNS): " + ErrorText(errno);
    return false;
  }
  // Marking every mount private, recursively, keeps mounts made later in this namespace from
  // spreading back to the parent's.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why_not = "mount --make-rprivate /: " + ErrorText(errno);
    return false;
  }
  return true;
}

WithoutDacOverride::WithoutDacOverride() {
  CapabilitySets sets;
  // Only the effective set changes; permitted stays, so the saved bits can be restored later. If
  // capget fails or no DAC bit is set, changed_ is left as it was and the destructor does nothing.
  if (::syscall(SYS_capget, &sets.header, sets.data) != 0) return;
  saved_effective_[0] = sets.data[0].effective;
  saved_effective_[1] = sets.data[1].effective;
  if ((sets.data[0].effective & kDacBits) == 0) return;
  sets.data[0].effective &= ~kDacBits;
  changed_ = ::syscall(SYS_capset, &sets.header, sets.data) == 0;
}

// This reads the current sets again and restores only the effective words, leaving any other
// change made meanwhile alone.
WithoutDacOverride::~WithoutDacOverride() {
  if (!changed_) return;
  CapabilitySets sets;
  if (::syscall(SYS_capget, &sets.header, sets.data) != 0) return;
  sets.data[0].effective = saved_effective_[0];
  sets.data[1].effective = saved_effective_[1];
  ::syscall(SYS_capset, &sets.header, sets.data);
}

bool WithoutDacOverride::Effective(std::string& why_not) const {
  // This checks the result directly: a directory of mode 0 can be opened only while the override
  // is active. A process that is not root fails the open and so counts as effective.
  char probe[] = "/tmp/kestrum-probe-XXXXXX";
  if (::mkdtemp(probe) == nullptr) {
    why_not = "mkdtemp: " + ErrorText(errno);
    return false;
  }
  ::chmod(probe, 0);
  const int fd = ::open(probe, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  ::rmdir(probe);
  if (fd >= 0) why_not = "root's permission override could not be dropped";
  return fd < 0;
}

bool CanDropDacOverrideForExec() {
  // A process that is not root has no override to drop.
  if (::geteuid() != 0) return true;
  CapabilitySets sets;
  if (::syscall(SYS_capget, &sets.header, sets.data) != 0) return false;
  // Dropping from the bounding set requires CAP_SETPCAP.
  return (sets.data[0].effective & (1U << CAP_SETPCAP)) != 0;
}

// Removing both capabilities from the bounding set keeps every program run later from regaining
// them, and this process cannot undo it. The call succeeds only if both drops do.
bool DropDacOverrideForExec() {
  if (::geteuid() != 0) return true;
  return ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
         ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
}

ChangingTree::ChangingTree(const std::string& root, int stable_dirs, int files_per_dir,
                           int churn_slots, int churn_files)
    : root_(root),
      stable_files_(static_cast<std::uint64_t>(stable_dirs) * files_per_dir),
      churn_slots_(churn_slots),
      churn_files_(churn_files) {
  // The stable subtree is complete before the writer thread starts, so only churn changes while a
  // walk runs: stable_dirs directories of files_per_dir one-byte files.
  MakeDirectory(root_);
  for (int d = 0; d < stable_dirs; ++d) {
    const std::string dir = root_ + "/s" + std::to_string(d);
    MakeDirectory(dir);
    for (int f = 0; f < files_per_dir; ++f)
      WriteFile(dir + "/f" + std::to_string(f) + ".stable", 1);
  }
  MakeDirectory(root_ + "/churn");
  writer_ = std::thread([this] { Churn(); });
}

ChangingTree::~ChangingTree() {
  // The writer checks done_ once per round, so join waits at most for the round in progress.
  done_ = true;
  writer_.join();
}

void ChangingTree::Churn() {
  for (unsigned round = 0; !done_; ++round) {
    // The slot is round modulo churn_slots, so with 3 slots rounds 0, 3 and 6 all reuse c0.
    const std::string dir = churn_prefix() + "c" + std::to_string(round % churn_slots_);
    // A slot whose mkdir succeeds is filled and renamed with an "r" suffix. When mkdir fails, the
    // slot is torn down: the files under the renamed name are unlinked and both names removed.
    // Errors from these calls are ignored, so a round that loses a race just moves on.
    if (::mkdir(dir.c_str(), 0755) == 0) {
      for (int f = 0; f < churn_files_; ++f)
        WriteFile(dir + "/x" + std::to_string(f) + ".churn", 1);
      ::rename(dir.c_str(), (dir + "r").c_str());
    } else {
      for (int f = 0; f < churn_files_; ++f) {
        ::unlink((dir + "r/x" + std::to_string(f) + ".churn").c_str());
      }
      ::rmdir((dir + "r").c_str());
      ::rmdir(dir.c_str());
    }
  }
}

}  // namespace kestrum::hostile
