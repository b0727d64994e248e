// The output directory held for a run: its lock, the removal of temporary
// files a killed run left, and the flush that ends the run.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "host/posix_fd.h"
#include "host/posix_host.h"
#include "host/posix_publish.h"

namespace {

// Locking, cleanup and flushing all go through one directory descriptor. A caller must hold the
// lock before removing stale temporaries, since the name test cannot tell a killed run's file from
// a live one's.
class PosixOutputDir : public OutputDir {
 public:
  explicit PosixOutputDir(int fd) : fd_(fd) {}
  ~PosixOutputDir() override { (void)::close(fd_); }  // releases the lock

  Lock try_lock() override {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return Lock::taken;
    return errno == EWOULDBLOCK ? Lock::busy : Lock::failed;
  }

  HostStatus lock() override {
    for (;;) {
      if (::flock(fd_, LOCK_EX) == 0) return HostStatus::ok;
      if (errno != EINTR) return status_from_errno();
    }
  }

  void remove_stale_temporaries() override {
    // closedir() closes the descriptor it was given, so it gets a duplicate. Both share one open
    // file description, so the flock survives that close, but they also share the read offset,
    // hence the rewind.
    int fd = ::dup(fd_);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      (void)::close(fd);
      return;
    }
    ::rewinddir(dir);
    while (struct dirent* d = ::readdir(dir)) {
      if (!is_temporary_name(d->d_name)) continue;
      struct stat st;
      if (::fstatat(fd_, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        (void)::unlinkat(fd_, d->d_name, 0);
    }
    (void)::closedir(dir);
  }

  HostStatus sync() override {
    // syncfs covers the copies' data, fsync the directory itself; a failing syncfs skips fsync,
    // keeping its errno.
    return ::syncfs(fd_) == 0 && ::fsync(fd_) == 0 ? HostStatus::ok : status_from_errno();
  }

 private:
  int fd_;
};

}  // namespace

HostStatus PosixHost::open_output_dir(const std::string& host_dir,
                                      std::unique_ptr<OutputDir>& dir) {
  // Not O_PATH: flock, reading entries and fsync would fail with EBADF on such a descriptor.
  int fd = ::open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return status_from_errno();
  dir = std::make_unique<PosixOutputDir>(fd);
  return HostStatus::ok;
}
