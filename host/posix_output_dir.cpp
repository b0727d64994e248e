// The output directory held for a run: its lock, the removal of temporary
// files a killed run left, and the flush that ends the run.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "host/posix_fd.h"
#include "host/posix_host.h"
#include "host/posix_publish.h"

namespace {

// Locks, cleans and flushes the output directory through one descriptor, opened from its path
// beforehand. Take the lock before removing stale files: the loop never asks whether the run that
// made them is still alive.
class PosixOutputDir : public OutputDir {
 public:
  explicit PosixOutputDir(int fd) : dir_(fd), fd_(fd) {}

  Lock try_lock() override { return dir_.try_lock(true); }
  HostStatus lock() override { return dir_.lock(true); }

  void remove_stale_temporaries() override {
    // closedir closes the descriptor it was given, so it gets a duplicate; the two share one
    // offset, hence the rewind.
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
    // syncfs covers the file system's data, fsync the directory itself; a failing syncfs skips
    // fsync, so errno stays its own.
    return ::syncfs(fd_) == 0 && ::fsync(fd_) == 0 ? HostStatus::ok : status_from_errno();
  }

 private:
  LockedDirFd dir_;  // owns fd_
  const int fd_;
};

}  // namespace

HostStatus PosixHost::open_output_dir(const std::string& host_dir,
                                      std::unique_ptr<OutputDir>& dir) {
  int fd = -1;
  // Not O_PATH: readdir and fsync fail on such a descriptor.
  HostStatus st = open_trusted_at(AT_FDCWD, host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC,
                                  0, fd);
  if (st != HostStatus::ok) return st;
  dir = std::make_unique<PosixOutputDir>(fd);
  return HostStatus::ok;
}
