// Streams: the console, files read from the start, the log appended to,
// the standard descriptors kept open and writes to a closed pipe survived.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>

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

HostStatus open_regular_at(int dir, const char* path, std::unique_ptr<ByteSource>& file) {
  int fd = ::openat(dir, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    // A socket cannot be opened at all, a FIFO without the right to read
    // it neither: what is refused there is that it is no regular file.
    int saved = errno;
    if (saved != ENOENT && ::fstatat(dir, path, &st, 0) == 0 && !S_ISREG(st.st_mode))
      return HostStatus::not_regular;
    return HostStatus::from_errno(saved);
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
  return HostStatus::ok;
}

HostStatus PosixHost::open_regular(const std::string& host_path,
                                   std::unique_ptr<ByteSource>& file) {
  return open_regular_at(AT_FDCWD, host_path.c_str(), file);
}

HostStatus PosixHost::open_append(const std::string& host_path,
                                  std::unique_ptr<ByteSink>& file) {
  // A FIFO that no program reads would hold an ordinary open forever; this
  // one fails at once with ENXIO.
  int fd = ::open(host_path.c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return status_from_errno();
  // Written as any file is: a reader that falls behind is waited for.
  HostStatus status = clear_nonblocking(fd);
  if (status != HostStatus::ok) {
    (void)::close(fd);
    return status;
  }
  file = std::make_unique<FdSink>(fd);
  return HostStatus::ok;
}
