// What the move asks of the system: the tree's lock and flush, the busy
// flags made whole or not at all, renames that never replace, and what
// tells this program's stale flags from live ones.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "host/posix_fd.h"
#include "host/posix_host.h"
#include "host/posix_publish.h"

namespace {

class PosixTreeRoot : public TreeRoot {
 public:
  explicit PosixTreeRoot(int fd) : dir_(fd) {}

  Lock try_lock(bool exclusive) override { return dir_.try_lock(exclusive); }
  HostStatus lock(bool exclusive) override { return dir_.lock(exclusive); }
  HostStatus sync() override {
    return ::syncfs(dir_.fd()) == 0 ? HostStatus::ok : status_from_errno();
  }

 private:
  LockedDirFd dir_;
};

// Closes fd and says whether the system stored everything.
HostStatus close_checked(int fd) { return ::close(fd) == 0 ? HostStatus::ok : status_from_errno(); }

}  // namespace

HostStatus PosixHost::open_tree_root(const std::string& host_dir,
                                     std::unique_ptr<TreeRoot>& root) {
  int fd = -1;
  HostStatus st = open_trusted_at(AT_FDCWD, host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC,
                                  0, fd);
  if (st != HostStatus::ok) return st;
  root = std::make_unique<PosixTreeRoot>(fd);
  return HostStatus::ok;
}

// The flag's line is written into an unnamed file that is then linked to
// the flag's name, which fails when the name exists as O_EXCL does: nobody
// ever sees a flag without its line. Where unnamed files are refused, a
// temporary name takes the unnamed file's place and is removed after the
// link. Run as another user paths are used as they are: a move makes one
// flag a flow file, and a descriptor opened for the directory would cost
// two calls more. Run as root every call goes through the directory the
// thread holds (trusted_dir), opened once for many flow files.
HostStatus PosixHost::make_flag(const std::string& host_dir, const std::string& name,
                                std::string_view text) {
  int dir = AT_FDCWD;
  if (effective_root()) {
    HostStatus held = trusted_dir(host_dir, dir);
    if (held != HostStatus::ok) return held;
  }
  std::string flag = dir == AT_FDCWD ? join_host_path(host_dir, name) : name;
  const char* here = dir == AT_FDCWD ? host_dir.c_str() : ".";
  HostStatus st;
  int fd = ::openat(dir, here, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) {
    st = write_all(fd, text.data(), text.size());
    if (st == HostStatus::ok && link_unnamed(fd, dir, flag.c_str()) != 0)
      st = errno == EEXIST ? HostStatus(HostStatus::exists, EEXIST) : status_from_errno();
    HostStatus closed = close_checked(fd);
    if (st == HostStatus::ok && closed != HostStatus::ok) {
      (void)::unlinkat(dir, flag.c_str(), 0);
      st = closed;
    }
    return st;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return status_from_errno();
  std::string temp;
  for (int tries = 0; tries < 100 && fd < 0; ++tries) {
    temp = dir == AT_FDCWD ? join_host_path(host_dir, temporary_name()) : temporary_name();
    fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return status_from_errno();
  st = write_all(fd, text.data(), text.size());
  HostStatus closed = close_checked(fd);
  if (st == HostStatus::ok) st = closed;
  if (st == HostStatus::ok && ::linkat(dir, temp.c_str(), dir, flag.c_str(), 0) != 0)
    st = errno == EEXIST ? HostStatus(HostStatus::exists, EEXIST) : status_from_errno();
  (void)::unlinkat(dir, temp.c_str(), 0);
  return st;
}

HostStatus PosixHost::entry_type(const std::string& host_path, EntryType& type) {
  int dir = AT_FDCWD;
  std::string name;
  HostStatus held = trusted_parent(host_path, dir, name);
  if (held != HostStatus::ok) return held;
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return status_from_errno();
  type = type_of(st.st_mode);
  return HostStatus::ok;
}

HostStatus PosixHost::flag_stamp(const std::string& host_path, EntryStamp& stamp) {
  struct stat st;
  if (::lstat(host_path.c_str(), &st) != 0) return status_from_errno();
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.state.size = static_cast<std::uint64_t>(st.st_size);
  stamp.state.mtime_ns = mtime_ns(st);
  return HostStatus::ok;
}

HostStatus PosixHost::rename_no_replace(const std::string& from, const std::string& to) {
  int from_dir = AT_FDCWD, to_dir = AT_FDCWD;
  std::string from_name, to_name;
  HostStatus held = trusted_parent(from, from_dir, from_name);
  // Claims are renamed within their directory: the one held serves both.
  if (held == HostStatus::ok) held = trusted_parent(to, to_dir, to_name);
  if (held != HostStatus::ok) return held;
  if (::renameat2(from_dir, from_name.c_str(), to_dir, to_name.c_str(), RENAME_NOREPLACE) == 0)
    return HostStatus::ok;
  if (errno == EEXIST) return HostStatus(HostStatus::exists, EEXIST);
  if (errno != EINVAL && errno != ENOSYS) return status_from_errno();
  // A file system without the flag: a link does not replace either.
  if (::linkat(from_dir, from_name.c_str(), to_dir, to_name.c_str(), 0) != 0)
    return errno == EEXIST ? HostStatus(HostStatus::exists, EEXIST) : status_from_errno();
  if (::unlinkat(from_dir, from_name.c_str(), 0) != 0) return status_from_errno();
  return HostStatus::ok;
}

HostStatus PosixHost::remove_file(const std::string& host_path) {
  int dir = AT_FDCWD;
  std::string name;
  HostStatus held = trusted_parent(host_path, dir, name);
  if (held != HostStatus::ok) return held;
  return ::unlinkat(dir, name.c_str(), 0) == 0 ? HostStatus::ok : status_from_errno();
}

HostStatus PosixHost::read_small(const std::string& host_path, std::string& text,
                                 std::size_t max) {
  text.clear();
  int fd = -1;
  HostStatus opened = open_trusted_at(AT_FDCWD, host_path.c_str(),
                                      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0, fd);
  if (opened != HostStatus::ok) return opened;
  struct stat st;
  HostStatus status = HostStatus::ok;
  if (::fstat(fd, &st) != 0) {
    status = status_from_errno();
  } else if (!S_ISREG(st.st_mode)) {
    status = HostStatus::not_regular;
  } else {
    text.resize(max);
    std::size_t have = 0;
    while (have < max) {
      ssize_t n = ::read(fd, &text[have], max - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        status = status_from_errno();
        break;
      }
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
    text.resize(have);
  }
  (void)::close(fd);
  return status;
}

long PosixHost::process_id() { return static_cast<long>(::getpid()); }

std::string PosixHost::node_name() {
  struct utsname u;
  return ::uname(&u) == 0 ? std::string(u.nodename) : std::string();
}

bool PosixHost::process_alive(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::time_t PosixHost::boot_time() {
  struct timespec up;
  if (::clock_gettime(CLOCK_BOOTTIME, &up) != 0) return 0;
  return std::time(nullptr) - up.tv_sec;
}

HostStatus PosixHost::changed_at(const std::string& host_path, FileState& state) {
  int dir = AT_FDCWD;
  std::string name;
  HostStatus held = trusted_parent(host_path, dir, name);
  if (held != HostStatus::ok) return held;
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, 0) != 0) return status_from_errno();
  state.size = static_cast<std::uint64_t>(st.st_size);
  state.mtime_ns = mtime_ns(st);
  return HostStatus::ok;
}
