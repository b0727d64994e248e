// What the POSIX host's units share below the Host interface: the status an
// errno stands for, what a stat mode is, writing a whole buffer to a
// descriptor, and reading a regular file.
#ifndef HOLDXFER_HOST_POSIX_FD_H
#define HOLDXFER_HOST_POSIX_FD_H

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/host.h"

inline HostStatus status_from_errno() { return HostStatus::from_errno(errno); }

inline std::int64_t mtime_ns(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

inline EntryType type_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::regular;
  if (S_ISDIR(mode)) return EntryType::directory;
  if (S_ISLNK(mode)) return EntryType::symlink;
  return EntryType::other;
}

inline HostStatus write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return status_from_errno();
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return HostStatus::ok;
}

// A file read from its start, closed with the object.
class FdSource : public ByteSource {
 public:
  // opened: the file's state when opened, when known.
  explicit FdSource(int fd, const struct stat* opened = nullptr) : fd_(fd) {
    if (opened) {
      size_ = opened->st_size;
      state_.size = static_cast<std::uint64_t>(opened->st_size);
      state_.mtime_ns = mtime_ns(*opened);
    }
  }
  // An input file's close cannot lose anything; its status is of no use.
  ~FdSource() override { (void)::close(fd_); }
  HostStatus read(char* buf, std::size_t cap, std::size_t& got) override {
    got = 0;
    if (ended_) return HostStatus::ok;
    for (;;) {
      ssize_t n = ::read(fd_, buf, cap);
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        read_ += n;
        // A short read that reaches the size the file had when opened is
        // its end: a flow file is read with one call, not two.
        ended_ = n == 0 || (static_cast<std::size_t>(n) < cap && read_ == size_);
        return HostStatus::ok;
      }
      if (errno != EINTR) return status_from_errno();
    }
  }
  bool opened_state(FileState& state) const override {
    state = state_;
    return size_ >= 0;
  }

 private:
  int fd_;
  off_t size_ = -1;  // -1 when unknown
  off_t read_ = 0;
  bool ended_ = false;
  FileState state_;
};

// Opens path (relative to the directory dir, or AT_FDCWD) for reading as a
// regular file only, without blocking: a FIFO would block the open and a
// device would never end, so neither is read in earnest. Run as root, a
// symbolic link is followed as open_trusted_at follows it. info, when
// given, gets the opened file's status.
HostStatus open_regular_at(int dir, const char* path, std::unique_ptr<ByteSource>& file,
                           struct stat* info = nullptr);

// Whether the process runs with the effective user root, read once.
bool effective_root();

// openat(dir, path, flags, mode) into fd; run as root, a path whose last
// component is a symbolic link is followed only where root or the owner of
// the file it leads to owns the link (untrusted_link otherwise), and with
// O_CREAT one that leads nowhere only where root owns it.
HostStatus open_trusted_at(int dir, const char* path, int flags, mode_t mode, int& fd);

// A directory held open for a run, with its lock: the output directory's
// and the tree's. Closing the descriptor releases the lock.
class LockedDirFd {
 public:
  explicit LockedDirFd(int fd) : fd_(fd) {}
  ~LockedDirFd() { (void)::close(fd_); }
  LockedDirFd(const LockedDirFd&) = delete;
  LockedDirFd& operator=(const LockedDirFd&) = delete;

  int fd() const { return fd_; }
  DirLock try_lock(bool exclusive) {
    if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return DirLock::taken;
    return errno == EWOULDBLOCK ? DirLock::busy : DirLock::failed;
  }
  // Waits for the runs that hold it.
  HostStatus lock(bool exclusive) {
    for (;;) {
      if (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) == 0) return HostStatus::ok;
      if (errno != EINTR) return status_from_errno();
    }
  }

 private:
  int fd_;
};

#endif
