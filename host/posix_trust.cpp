// Which symbolic links root follows, and the directories it works through.
// Run as root, the program reads and writes trees the mailers' users can
// write, so every path is opened from descriptors opened without following
// links: where none stands on the way (mostly), one openat2 call with
// RESOLVE_NO_SYMLINKS opens it; where one does, the path is walked a
// component at a time, and a link is followed only where root or the owner
// of the file it ends at owns it. A link swapped in after a look is then
// never followed, since nothing is looked up by its path again.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/posix_fd.h"

bool effective_root() {
  static const bool root = ::geteuid() == 0;
  return root;
}

namespace {

// The links one open may follow, as the kernel counts them.
constexpr int max_links = 40;

// Cleared for good where the kernel has no openat2: every path is then
// walked a component at a time, which is as sound and only slower.
std::atomic<bool> have_openat2{true};

// openat with no symbolic link followed anywhere on the way: -1 with ELOOP
// where one stands, with ENOSYS where the kernel cannot tell.
int open_without_links(int dir, const char* path, int flags, mode_t mode) {
  if (have_openat2.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = ::syscall(SYS_openat2, dir, path, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != ENOSYS) return -1;
    have_openat2.store(false, std::memory_order_relaxed);
  }
  errno = ENOSYS;
  return -1;
}

HostStatus walk_path(int dir, std::string_view path, int flags, mode_t mode, int& fd,
                     int& links);

// Follows the symbolic link name in the directory parent as root may. The
// link is held open while its owner is read and its text followed, so a
// link put in its place meanwhile is never the one followed; what it points
// to is walked by the same rule, so a link inside it is judged too.
HostStatus follow_link(int parent, const char* name, int flags, mode_t mode, int& fd,
                       int& links) {
  fd = -1;
  if (++links > max_links) return HostStatus::from_errno(ELOOP);
  int link = ::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link < 0) return status_from_errno();
  struct stat ls;
  if (::fstat(link, &ls) != 0) {
    HostStatus st = status_from_errno();
    (void)::close(link);
    return st;
  }
  if (!S_ISLNK(ls.st_mode)) {
    // The link was replaced since it was met: what stands there now is
    // opened, and no link is followed.
    (void)::close(link);
    fd = ::openat(parent, name, flags | O_NOFOLLOW, mode);
    return fd < 0 ? status_from_errno() : HostStatus::ok;
  }
  off_t room = ls.st_size > PATH_MAX ? ls.st_size : PATH_MAX;
  std::string target(static_cast<std::size_t>(room) + 1, '\0');
  ssize_t n = ::readlinkat(link, "", &target[0], target.size());
  int saved = errno;
  (void)::close(link);
  if (n < 0) return HostStatus::from_errno(saved);
  if (static_cast<std::size_t>(n) >= target.size()) return HostStatus::from_errno(ENAMETOOLONG);
  target.resize(static_cast<std::size_t>(n));
  bool by_root = ls.st_uid == 0;
  HostStatus st = walk_path(parent, target, flags & ~O_CREAT, mode, fd, links);
  if (st == HostStatus::not_found && (flags & O_CREAT) != 0) {
    // The file it would make would be root's, not the link owner's.
    if (!by_root) return HostStatus(HostStatus::untrusted_link);
    st = walk_path(parent, target, flags, mode, fd, links);
  }
  if (st != HostStatus::ok) return st;
  struct stat ts;
  if (::fstat(fd, &ts) != 0)
    st = status_from_errno();
  else if (!by_root && ts.st_uid != ls.st_uid)
    st = HostStatus(HostStatus::untrusted_link);
  if (st != HostStatus::ok) {
    (void)::close(fd);
    fd = -1;
  }
  return st;
}

// Opens the last component of a path in the directory dir, a link in its
// place followed as follow_link follows it.
HostStatus open_last(int dir, const char* name, int flags, mode_t mode, int& fd, int& links) {
  fd = ::openat(dir, name, flags | O_NOFOLLOW, mode);
  if (fd < 0) {
    if (errno == ELOOP || (errno == ENOTDIR && (flags & O_DIRECTORY) != 0))
      return follow_link(dir, name, flags, mode, fd, links);
    return status_from_errno();
  }
  if ((flags & O_PATH) == 0 || (flags & O_DIRECTORY) != 0) return HostStatus::ok;
  // O_PATH opens a link itself rather than refusing it.
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    HostStatus failed = status_from_errno();
    (void)::close(fd);
    fd = -1;
    return failed;
  }
  if (!S_ISLNK(st.st_mode)) return HostStatus::ok;
  (void)::close(fd);
  return follow_link(dir, name, flags, mode, fd, links);
}

// Opens path from dir one component at a time; each directory on the way
// is opened without following a link, and a link met is followed only as
// follow_link allows.
HostStatus walk_path(int dir, std::string_view path, int flags, mode_t mode, int& fd,
                     int& links) {
  fd = -1;
  int cur = dir;
  bool owned = false;
  if (!path.empty() && path[0] == '/') {
    cur = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (cur < 0) return status_from_errno();
    owned = true;
  }
  auto next_component = [&path](std::string& part) {
    while (!path.empty() && path[0] == '/') path.remove_prefix(1);
    std::size_t end = path.find('/');
    part.assign(path.substr(0, end));
    path.remove_prefix(end == std::string_view::npos ? path.size() : end);
    while (!path.empty() && path[0] == '/') path.remove_prefix(1);
    return !part.empty();
  };
  std::string part;
  if (!next_component(part)) part = ".";
  HostStatus st = HostStatus::ok;
  while (!path.empty()) {
    int next = ::openat(cur, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && (errno == ENOTDIR || errno == ELOOP))
      st = follow_link(cur, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0, next, links);
    else if (next < 0)
      st = status_from_errno();
    if (owned) (void)::close(cur);
    if (st != HostStatus::ok) return st;
    cur = next;
    owned = true;
    next_component(part);
  }
  st = open_last(cur, part.c_str(), flags, mode, fd, links);
  if (owned) (void)::close(cur);
  return st;
}

}  // namespace

HostStatus open_trusted_at(int dir, const char* path, int flags, mode_t mode, int& fd) {
  if (!effective_root()) {
    fd = ::openat(dir, path, flags, mode);
    return fd < 0 ? status_from_errno() : HostStatus::ok;
  }
  fd = open_without_links(dir, path, flags, mode);
  if (fd >= 0) return HostStatus::ok;
  if (errno != ELOOP && errno != ENOSYS) return status_from_errno();
  int links = 0;
  return walk_path(dir, path, flags, mode, fd, links);
}

HostStatus refuse_foreign_hard_link(const struct stat& st, std::uint32_t dir_owner) {
  if (S_ISREG(st.st_mode) && st.st_nlink > 1 && st.st_uid != dir_owner)
    return HostStatus(HostStatus::foreign_hard_link);
  return HostStatus::ok;
}

namespace {

// The directories a thread worked in last, each held open as it was
// opened: a move makes a flag, looks at three names, renames and removes
// in one directory for each flow file, and a copy opens its sources there,
// so each directory is opened once for many calls. Each thread has its
// own; a new host starts afresh.
struct HeldDir {
  std::uint64_t host = 0;
  std::string path;
  int fd = -1;
  std::uint32_t owner = 0;
  bool owner_known = false;  // asked for only where a file has two names
  std::uint64_t used = 0;
};
// The one used longest ago makes room, so the two a rename asks for in a
// row never put each other out.
struct HeldDirs {
  static constexpr int size = 4;
  HeldDir dirs[size];
  std::uint64_t uses = 0;
  ~HeldDirs() {
    for (HeldDir& d : dirs)
      if (d.fd >= 0) (void)::close(d.fd);
  }
};
thread_local HeldDirs held_dirs;
std::atomic<std::uint64_t> host_generation{1};

}  // namespace

void forget_trusted_dirs() { host_generation.fetch_add(1); }

namespace {

// The held directory dir_path, or null.
HeldDir* find_held(HeldDirs& held, std::uint64_t host, std::string_view dir_path) {
  for (HeldDir& d : held.dirs)
    if (d.fd >= 0 && d.host == host && d.path == dir_path) {
      d.used = ++held.uses;
      return &d;
    }
  return nullptr;
}

HostStatus owner_of(HeldDir& d, std::uint32_t* owner) {
  if (!owner) return HostStatus::ok;
  if (!d.owner_known) {
    struct stat ds;
    if (::fstat(d.fd, &ds) != 0) return status_from_errno();
    d.owner = ds.st_uid;
    d.owner_known = true;
  }
  *owner = d.owner;
  return HostStatus::ok;
}

// The directory above path, or empty where there is none to hold.
std::string_view up(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == path.size()) return {};
  return path.substr(0, slash);
}

}  // namespace

HostStatus trusted_dir(const std::string& dir_path, int& fd, std::uint32_t* owner) {
  std::uint64_t host = host_generation.load(std::memory_order_relaxed);
  HeldDirs& held = held_dirs;
  if (HeldDir* d = find_held(held, host, dir_path)) {
    fd = d->fd;
    return owner_of(*d, owner);
  }
  // From the directory above when the thread holds it: a tree whose root
  // is reached through a trusted link is walked through that link once,
  // not once for each directory in it.
  int from = AT_FDCWD;
  std::string rel = dir_path.empty() ? std::string(".") : dir_path;
  std::string_view above = up(dir_path);
  if (!above.empty())
    if (HeldDir* d = find_held(held, host, above)) {
      from = d->fd;
      rel = dir_path.substr(above.size() + 1);
    }
  int opened = -1;
  HostStatus st = open_trusted_at(from, rel.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0, opened);
  if (st != HostStatus::ok) return st;
  HeldDir* oldest = &held.dirs[0];
  for (HeldDir& d : held.dirs)
    if (d.used < oldest->used) oldest = &d;
  HeldDir& slot = *oldest;
  if (slot.fd >= 0) (void)::close(slot.fd);
  slot.used = ++held.uses;
  slot.host = host;
  slot.path = dir_path;
  slot.fd = opened;
  slot.owner_known = false;
  fd = opened;
  return owner_of(slot, owner);
}

HostStatus trusted_start(const std::string& path, int& dir, std::string& rel) {
  std::string_view parent = up(path);
  std::string_view grand = up(parent);
  if (!grand.empty()) {
    std::uint64_t host = host_generation.load(std::memory_order_relaxed);
    if (HeldDir* d = find_held(held_dirs, host, parent)) {
      dir = d->fd;
      rel = path.substr(parent.size() + 1);
      return HostStatus::ok;
    }
    // A point directory under the outbound held: its files are opened
    // from the outbound, the point directory resolved without a link.
    if (HeldDir* d = find_held(held_dirs, host, grand)) {
      dir = d->fd;
      rel = path.substr(grand.size() + 1);
      return HostStatus::ok;
    }
  }
  return trusted_parent(path, dir, rel);
}

HostStatus trusted_parent(const std::string& path, int& dir, std::string& name,
                          std::uint32_t* owner) {
  std::size_t slash = path.rfind('/');
  if (!effective_root()) {
    dir = AT_FDCWD;
    name = path;
    return HostStatus::ok;
  }
  if (slash == std::string::npos) {
    name = path;
    return trusted_dir(".", dir, owner);
  }
  name = path.substr(slash + 1);
  if (name.empty()) name = ".";
  return trusted_dir(slash == 0 ? "/" : path.substr(0, slash), dir, owner);
}
