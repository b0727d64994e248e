// Streams: the console, files read from the start, the log appended to,
// and the standard descriptors kept open, writes to a closed pipe survived.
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
  if (!effective_root()) return open_regular_at(AT_FDCWD, host_path.c_str(), file);
  // Through the directory as the walk found it, held for the next sources
  // in it: a directory swapped for a link since is not followed.
  int dir = AT_FDCWD;
  std::string rel;
  HostStatus st = trusted_start(host_path, dir, rel);
  if (st != HostStatus::ok) return st;
  struct stat info;
  st = open_regular_at(dir, rel.c_str(), file, &info);
  if (st != HostStatus::ok || info.st_nlink < 2) return st;
  // A second name: the directory holding the one opened must be its owner's.
  std::uint32_t owner = 0;
  std::size_t slash = host_path.rfind('/');
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : host_path.substr(0, slash);
  st = trusted_dir(parent, dir, &owner);
  if (st == HostStatus::ok) st = refuse_foreign_hard_link(info, owner);
  if (st != HostStatus::ok) file.reset();
  return st;
}

namespace {

// Run as root, opens the log through its directory as root may, and makes
// it only where nothing stands under its name, not even a symbolic link,
// giving it the owner and group of that directory: a log root starts must
// stay writable by the user the later runs of the schedule run as. made
// tells whether it was made; a failed fchown is no error, the log is
// written anyway. owner: the directory's owner.
HostStatus open_log_as_root(const std::string& host_path, int flags, int& fd, bool& made,
                            std::uint32_t& owner) {
  fd = -1;
  made = false;
  if (host_path.empty() || host_path.back() == '/')
    return open_trusted_at(AT_FDCWD, host_path.c_str(), flags | O_CREAT, 0666, fd);
  int parent = AT_FDCWD;
  std::string name;
  HostStatus st = trusted_parent(host_path, parent, name, &owner);
  if (st != HostStatus::ok) return st;
  fd = ::openat(parent, name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd >= 0) {
    made = true;
    struct stat dir;
    if (::fstat(parent, &dir) == 0) (void)::fchown(fd, dir.st_uid, dir.st_gid);
    return HostStatus::ok;
  }
  if (errno != EEXIST) return status_from_errno();
  return open_trusted_at(parent, name.c_str(), flags | O_CREAT, 0666, fd);
}

}  // namespace

HostStatus PosixHost::open_append(const std::string& host_path,
                                  std::unique_ptr<ByteSink>& file) {
  const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // Looked at before it is opened, so that no FIFO is opened as a log at
  // all; then again through the descriptor, for one put there meanwhile.
  struct stat st;
  if (::stat(host_path.c_str(), &st) == 0 && !loggable(st.st_mode))
    return HostStatus::not_regular;
  int fd = -1;
  bool made = false;
  std::uint32_t owner = 0;
  HostStatus opened = HostStatus::ok;
  if (effective_root()) {
    opened = open_log_as_root(host_path, flags, fd, made, owner);
  } else {
    fd = ::open(host_path.c_str(), flags | O_CREAT, 0666);
    if (fd < 0) opened = status_from_errno();
  }
  // Opened without blocking, a FIFO that no program reads fails at once,
  // as does a socket: neither is a file to append to.
  if (opened == HostStatus::other_error && opened.error == ENXIO) return HostStatus::not_regular;
  if (opened != HostStatus::ok) return opened;
  HostStatus status = HostStatus::ok;
  if (::fstat(fd, &st) != 0)
    status = status_from_errno();
  else if (!loggable(st.st_mode))
    status = HostStatus::not_regular;
  else if (effective_root() && !made)
    // A log the run made is its own; one that stood there may be another
    // user's second name for a file of root's.
    status = refuse_foreign_hard_link(st, owner);
  // Written as any file is: a reader that falls behind is waited for.
  if (status == HostStatus::ok) status = clear_nonblocking(fd);
  if (status != HostStatus::ok) {
    (void)::close(fd);
    return status;
  }
  file = std::make_unique<FdSink>(fd);
  return HostStatus::ok;
}
