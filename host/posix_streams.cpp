// Streams: the console, files read from the start, the log appended to,
// the standard descriptors kept open, writes to a closed pipe survived, and
// which symbolic links root follows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "host/posix_fd.h"
#include "host/posix_host.h"

namespace {

HostStatus clear_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return status_from_errno();
  return HostStatus::ok;
}

// Follows the symbolic link name in the directory parent as root may. The
// link is held open while its owner is read and its text followed, so a
// link put in its place meanwhile is never the one followed.
HostStatus follow_trusted_link(int parent, const char* name, int flags, mode_t mode,
                               int& fd) {
  fd = -1;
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
  fd = ::openat(parent, target.c_str(), flags & ~O_CREAT, mode);
  if (fd < 0 && errno == ENOENT && (flags & O_CREAT) != 0) {
    // The file it would make would be root's, not the link owner's.
    if (!by_root) return HostStatus(HostStatus::untrusted_link);
    fd = ::openat(parent, target.c_str(), flags, mode);
  }
  if (fd < 0) return status_from_errno();
  struct stat ts;
  HostStatus st = HostStatus::ok;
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

class FdSink : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  ~FdSink() override {
    if (fd_ >= 0) (void)::close(fd_);
  }
  HostStatus write(const char* data, std::size_t len) override {
    return fd_ < 0 ? HostStatus::other_error : write_all(fd_, data, len);
  }
  HostStatus close() override {
    int fd = fd_;
    fd_ = -1;
    if (fd < 0) return HostStatus::other_error;
    return ::close(fd) == 0 ? HostStatus::ok : status_from_errno();
  }

 private:
  int fd_;
};

}  // namespace

void ensure_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower descriptors are open, so /dev/null takes this one.
    int got = ::open("/dev/null", O_RDWR);
    if (got >= 0 && got != fd) {
      (void)::dup2(got, fd);
      (void)::close(got);
    }
  }
}

void ignore_broken_pipes() { (void)std::signal(SIGPIPE, SIG_IGN); }

void PosixHost::out(std::string_view text) {
  (void)std::fwrite(text.data(), 1, text.size(), stdout);
}

void PosixHost::err(std::string_view text) {
  // What went to standard output first must show first where both streams
  // go to one place.
  (void)std::fflush(stdout);
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
}

void PosixHost::flush_out() { (void)std::fflush(stdout); }

bool PosixHost::out_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

HostStatus PosixHost::open_read(const std::string& host_path,
                                std::unique_ptr<ByteSource>& file) {
  // Looked at before the open: opening a device can act on it (a tape
  // rewinds, a modem line hangs up), and opening a socket fails.
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) return status_from_errno();
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return HostStatus::not_regular;
  // Without O_NONBLOCK a FIFO that no program writes would hold the open
  // forever; with it the open returns at once, and a FIFO without a writer
  // reads as empty.
  int fd = ::open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return status_from_errno();
  HostStatus status = HostStatus::ok;
  if (::fstat(fd, &st) != 0)
    status = status_from_errno();
  else if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
    status = HostStatus::not_regular;  // replaced between the two looks
  else
    status = clear_nonblocking(fd);  // a writer's text is then waited for
  if (status != HostStatus::ok) {
    (void)::close(fd);
    return status;
  }
  file = std::make_unique<FdSource>(fd);
  return HostStatus::ok;
}

bool effective_root() {
  static const bool root = ::geteuid() == 0;
  return root;
}

HostStatus open_trusted_at(int dir, const char* path, int flags, mode_t mode, int& fd) {
  if (!effective_root()) {
    fd = ::openat(dir, path, flags, mode);
    return fd < 0 ? status_from_errno() : HostStatus::ok;
  }
  fd = ::openat(dir, path, flags | O_NOFOLLOW, mode);
  if (fd >= 0) return HostStatus::ok;
  // The last component is a link, or the path loops before it, which the
  // open of its directory then says.
  if (errno != ELOOP) return status_from_errno();
  std::string_view whole(path);
  std::size_t slash = whole.rfind('/');
  if (slash == std::string_view::npos) return follow_trusted_link(dir, path, flags, mode, fd);
  const char* name = path + slash + 1;
  if (*name == '\0') return HostStatus::from_errno(ELOOP);
  std::string parent_path(whole.substr(0, slash == 0 ? 1 : slash));
  int parent = ::openat(dir, parent_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return status_from_errno();
  HostStatus st = follow_trusted_link(parent, name, flags, mode, fd);
  (void)::close(parent);
  return st;
}

HostStatus open_regular_at(int dir, const char* path, std::unique_ptr<ByteSource>& file,
                           struct stat* info) {
  int fd = -1;
  HostStatus opened =
      open_trusted_at(dir, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0, fd);
  struct stat st;
  if (opened != HostStatus::ok) {
    // A socket cannot be opened at all, a FIFO without the right to read
    // it neither: what is refused there is that it is no regular file.
    if (opened != HostStatus::untrusted_link && opened.error != ENOENT &&
        ::fstatat(dir, path, &st, 0) == 0 && !S_ISREG(st.st_mode))
      return HostStatus::not_regular;
    return opened;
  }
  HostStatus status = HostStatus::ok;
  if (::fstat(fd, &st) != 0)
    status = status_from_errno();
  else if (!S_ISREG(st.st_mode))
    status = HostStatus::not_regular;
  if (status != HostStatus::ok) {
    (void)::close(fd);
    return status;
  }
  file = std::make_unique<FdSource>(fd, &st);
  if (info) *info = st;
  return HostStatus::ok;
}

HostStatus PosixHost::open_regular(const std::string& host_path,
                                   std::unique_ptr<ByteSource>& file) {
  return open_regular_at(AT_FDCWD, host_path.c_str(), file);
}

namespace {

// Run as root, makes the file host_path only where nothing stands under its
// name, not even a symbolic link, and gives it the owner and group of the
// directory it is made in: a log root starts must stay writable by the
// user the later runs of the schedule run as. fd is -1 where something
// stood there; a failed fchown is no error, the log is written anyway.
HostStatus create_as_directory_owner(const std::string& host_path, int flags, int& fd) {
  fd = -1;
  std::size_t slash = host_path.rfind('/');
  std::string parent_path = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : host_path.substr(0, slash);
  std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  int parent = ::open(parent_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return status_from_errno();
  fd = ::openat(parent, name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) {
    HostStatus st = errno == EEXIST ? HostStatus::ok : status_from_errno();
    (void)::close(parent);
    return st;
  }
  struct stat dir;
  if (::fstat(parent, &dir) == 0) (void)::fchown(fd, dir.st_uid, dir.st_gid);
  (void)::close(parent);
  return HostStatus::ok;
}

}  // namespace

HostStatus PosixHost::open_append(const std::string& host_path,
                                  std::unique_ptr<ByteSink>& file) {
  // A FIFO that no program reads would hold an ordinary open forever; this
  // one fails at once with ENXIO.
  const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = -1;
  if (effective_root() && !host_path.empty() && host_path.back() != '/') {
    HostStatus made = create_as_directory_owner(host_path, flags, fd);
    if (made != HostStatus::ok) return made;
  }
  if (fd < 0) {
    HostStatus opened = open_trusted_at(AT_FDCWD, host_path.c_str(), flags | O_CREAT, 0666, fd);
    if (opened != HostStatus::ok) return opened;
  }
  // Written as any file is: a reader that falls behind is waited for.
  HostStatus status = clear_nonblocking(fd);
  if (status != HostStatus::ok) {
    (void)::close(fd);
    return status;
  }
  file = std::make_unique<FdSink>(fd);
  return HostStatus::ok;
}
