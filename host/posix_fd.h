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
#include <string>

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

// What a log may be: a FIFO would hold the run while its reader does not
// read, a socket cannot be appended to, a block device would be written
// over. A character device (/dev/null) takes the lines and drops them.
inline bool loggable(mode_t mode) {
  return !S_ISFIFO(mode) && !S_ISSOCK(mode) && !S_ISBLK(mode);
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
// device would never end, so neither is read in earnest. Run as root, the
// path is opened as open_trusted_at opens it. info, when given, gets the
// opened file's status.
HostStatus open_regular_at(int dir, const char* path, std::unique_ptr<ByteSource>& file,
                           struct stat* info = nullptr);

// Whether the process runs with the effective user root, read once.
bool effective_root();

// openat(dir, path, flags, mode) into fd. Run as root, no symbolic link on
// the way is followed unless root or the owner of the file it ends at owns
// it (untrusted_link otherwise), the links inside its target judged alike,
// and with O_CREAT one that leads nowhere only where root owns it. Each
// directory is opened without following a link, from the one before, so a
// link swapped in after a look is never followed. posix_trust.cpp.
HostStatus open_trusted_at(int dir, const char* path, int flags, mode_t mode, int& fd);

// Run as root, the directory dir_path opened as open_trusted_at opens it
// (O_PATH), kept open by the calling thread for its next calls there, with
// its owner; the descriptor stays the thread's. Any thread.
HostStatus trusted_dir(const std::string& dir_path, int& fd, std::uint32_t* owner = nullptr);
// Run as root, a held directory above path (its parent, else the one
// above that) and the path relative to it, to open without following a
// link; else as trusted_parent. No directory is opened where one is held.
HostStatus trusted_start(const std::string& path, int& dir, std::string& rel);
// The directory of path as trusted_dir gives it, and the name in it; run as
// another user AT_FDCWD and the whole path, as the calls always took it.
HostStatus trusted_parent(const std::string& path, int& dir, std::string& name,
                          std::uint32_t* owner = nullptr);

// A second name of a regular file (st, as opened) whose owner does not own
// the directory dir_owner holding the name opened: another user may have
// linked a file of root's there. Checked run as root only.
HostStatus refuse_foreign_hard_link(const struct stat& st, std::uint32_t dir_owner);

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
