// The publish protocol: output files made unnamed or under a temporary name
// and named only once complete (see posix_publish.h).
#include "host/posix_publish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "host/posix_fd.h"
#include "host/posix_host.h"

namespace {

// Reads a file that stays open for writing, from its start, without moving
// the offset its writes go to.
class ReadBack : public ByteSource {
 public:
  explicit ReadBack(int fd) : fd_(fd) {}
  HostStatus read(char* buf, std::size_t cap, std::size_t& got) override {
    for (;;) {
      ssize_t n = ::pread(fd_, buf, cap, offset_);
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        offset_ += n;
        return HostStatus::ok;
      }
      if (errno != EINTR) return status_from_errno();
    }
  }

 private:
  int fd_;
  off_t offset_ = 0;
};

// The copy lives either as an unnamed file (O_TMPFILE) that gets its name by
// linkat, or under a temporary name that is renamed onto the final one. In
// both cases the file is closed only once it has its name, and a failing
// close takes the name away again. Names are made relative to the output
// directory's descriptor, so no path is walked for each copy. One thread
// at a time uses it: the worker that made it writes it, the committer
// names it.
class PosixOutput : public OutputFile {
 public:
  // dir: the directory's descriptor, or AT_FDCWD with its path in dir_path.
  // owner: whether the file could be given its owner; writes and naming
  // fail with it otherwise.
  PosixOutput(int dir, bool owns_dir, std::string dir_path, int fd, std::string temp,
              HostStatus owner)
      : dir_(dir), owns_dir_(owns_dir), dir_path_(std::move(dir_path)), fd_(fd),
        temp_(std::move(temp)), failed_(owner) {}
  ~PosixOutput() override {
    if (fd_ >= 0) (void)::close(fd_);
    if (!named_ && !temp_.empty()) (void)::unlinkat(dir_, at(temp_).c_str(), 0);
    if (owns_dir_) (void)::close(dir_);
  }

  HostStatus write(const char* data, std::size_t len) override {
    if (fd_ < 0) return HostStatus::other_error;
    return failed_ != HostStatus::ok ? failed_ : write_all(fd_, data, len);
  }

  HostStatus close() override { return fd_ >= 0 ? HostStatus::ok : HostStatus::other_error; }

  HostStatus publish(const std::string& name) override {
    if (fd_ < 0 || named_) return HostStatus::other_error;
    if (failed_ != HostStatus::ok) return failed_;
    int rc = temp_.empty() ? link_unnamed(name) : rename_no_replace(name);
    if (rc != 0)
      return errno == EEXIST ? HostStatus(HostStatus::exists, EEXIST) : status_from_errno();
    named_ = true;
    HostStatus closed = close_fd();
    if (closed == HostStatus::ok) return closed;
    (void)::unlinkat(dir_, at(name).c_str(), 0);
    return closed;
  }

  HostStatus replace(const std::string& name) override {
    if (fd_ < 0 || named_) return HostStatus::other_error;
    if (failed_ != HostStatus::ok) return failed_;
    if (temp_.empty()) {
      // The name is taken: give the copy a temporary name and rename it
      // over, which replaces a link itself.
      for (int tries = 0;; ++tries) {
        std::string temp = temporary_name();
        if (link_unnamed(temp) == 0) {
          temp_ = temp;
          break;
        }
        if (errno != EEXIST || tries > 100) return HostStatus(HostStatus::other_error, errno);
      }
    }
    HostStatus closed = close_fd();
    if (closed != HostStatus::ok) return closed;
    if (::renameat(dir_, at(temp_).c_str(), dir_, at(name).c_str()) != 0)
      return status_from_errno();
    named_ = true;
    return HostStatus::ok;
  }

  HostStatus read_back(std::unique_ptr<ByteSource>& source) override {
    if (fd_ < 0) return HostStatus::other_error;
    source = std::make_unique<ReadBack>(fd_);
    return HostStatus::ok;
  }

  void start_writeback() override {
    if (fd_ >= 0) (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  HostStatus truncate(std::uint64_t length) override {
    off_t at = static_cast<off_t>(length);
    if (fd_ < 0) return HostStatus::other_error;
    if (::ftruncate(fd_, at) != 0 || ::lseek(fd_, at, SEEK_SET) != at)
      return status_from_errno();
    return HostStatus::ok;
  }

  HostStatus take_attributes(const FileAttributes& attributes) override {
    if (fd_ < 0) return HostStatus::other_error;
    if (failed_ != HostStatus::ok) return failed_;
    // The owner first: a change of owner may clear mode bits.
    if (effective_root() && ::fchown(fd_, attributes.user, attributes.group) != 0)
      return status_from_errno();
    if (::fchmod(fd_, static_cast<mode_t>(attributes.permissions & 0777)) != 0)
      return status_from_errno();
    return HostStatus::ok;
  }

 private:
  HostStatus close_fd() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? HostStatus::ok : status_from_errno();
  }

  int link_unnamed(const std::string& name) {
    return ::link_unnamed(fd_, dir_, at(name).c_str());
  }

  int rename_no_replace(const std::string& name) {
    std::string temp = at(temp_), target = at(name);
    if (::renameat2(dir_, temp.c_str(), dir_, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: look first. The output directory is
    // locked, so nothing of this program's comes in between.
    struct stat st;
    if (::fstatat(dir_, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      errno = EEXIST;
      return -1;
    }
    return ::renameat(dir_, temp.c_str(), dir_, target.c_str());
  }

  std::string at(const std::string& name) const {
    return dir_ == AT_FDCWD ? join_host_path(dir_path_, name) : name;
  }

  int dir_;
  bool owns_dir_;
  std::string dir_path_;
  int fd_;
  std::string temp_;  // empty while the file is unnamed
  HostStatus failed_;
  bool named_ = false;
};

}  // namespace

// Worker threads and the committer draw from one counter, so no two files
// get one name.
std::string temporary_name() {
  static std::atomic<unsigned> counter{0};
  return ".hxf." + std::to_string(::getpid()) + "." +
         std::to_string(++counter) + ".tmp";
}

int link_unnamed(int fd, int dir, const char* name) {
  // AT_EMPTY_PATH spares the lookup through /proc but needs a privilege
  // most users lack; once refused it is not asked again.
  static std::atomic<bool> empty_path_refused{false};
  if (!empty_path_refused) {
    if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
    empty_path_refused = true;
  }
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, proc.c_str(), dir, name, AT_SYMLINK_FOLLOW);
}

// The output directory is opened once for the run (O_PATH needs no right
// to read it); another directory, only tests ask for one, is opened for
// each file. Run as another user, where it cannot be opened its path is
// used; run as root, it is opened as root opens any path, and a directory
// that cannot be opened so is a failure of every call in it. Worker
// threads come here at once: the first opens the directory under the
// mutex, the others take the descriptor it published.
HostStatus PosixHost::output_dir_fd(const std::string& host_dir, int& fd, bool& owned) {
  owned = false;
  fd = output_dir_fd_.load(std::memory_order_acquire);
  if (fd >= 0 && output_dir_ == host_dir) return HostStatus::ok;
  auto open_dir = [&](int& opened) {
    HostStatus st = open_trusted_at(AT_FDCWD, host_dir.c_str(),
                                    O_PATH | O_DIRECTORY | O_CLOEXEC, 0, opened);
    if (st == HostStatus::ok || effective_root()) return st;
    opened = AT_FDCWD;
    return HostStatus(HostStatus::ok);
  };
  {
    std::lock_guard<std::mutex> lock(output_dir_mu_);
    fd = output_dir_fd_.load(std::memory_order_relaxed);
    if (fd < 0) {
      HostStatus st = open_dir(fd);
      if (st != HostStatus::ok || fd == AT_FDCWD) return st;
      output_dir_ = host_dir;
      if (effective_root()) output_owner_ = read_copy_owner(fd, host_dir);
      output_dir_fd_.store(fd, std::memory_order_release);
      return HostStatus::ok;
    }
    if (output_dir_ == host_dir) return HostStatus::ok;
  }
  HostStatus st = open_dir(fd);
  owned = st == HostStatus::ok && fd != AT_FDCWD;
  return st;
}

PosixHost::CopyOwner PosixHost::read_copy_owner(int dir, const std::string& host_dir) {
  CopyOwner owner;
  struct stat st;
  if ((dir == AT_FDCWD ? ::stat(host_dir.c_str(), &st) : ::fstat(dir, &st)) != 0) {
    owner.status = status_from_errno();
    return owner;
  }
  owner.user = st.st_uid;
  owner.group = st.st_gid;
  // A new file is the creator's, in the directory's group where the
  // directory says so (set-group-ID) and in the creator's otherwise.
  gid_t group = (st.st_mode & S_ISGID) != 0 ? st.st_gid : ::getegid();
  owner.change = st.st_uid != ::geteuid() || st.st_gid != group;
  return owner;
}

// Run as root, a new copy is given the owner and group of its directory
// before any byte is written: the other mailer, running as the directory's
// owner, marks the lines it has sent by rewriting the list.
HostStatus PosixHost::give_copy_owner(int fd, int dir, const std::string& host_dir,
                                      bool owned) {
  if (!effective_root()) return HostStatus::ok;
  CopyOwner owner = owned || dir == AT_FDCWD ? read_copy_owner(dir, host_dir) : output_owner_;
  if (owner.status != HostStatus::ok || !owner.change) return owner.status;
  return ::fchown(fd, owner.user, owner.group) == 0 ? HostStatus::ok : status_from_errno();
}

HostStatus PosixHost::create_output(const std::string& host_dir,
                                    std::unique_ptr<OutputFile>& file) {
  bool owned = false;
  int dir = AT_FDCWD;
  HostStatus held = output_dir_fd(host_dir, dir, owned);
  if (held != HostStatus::ok) return held;
  const char* here = dir == AT_FDCWD ? host_dir.c_str() : ".";
  auto fail = [&] {
    int saved = errno;
    if (owned) (void)::close(dir);
    errno = saved;
    // Every temporary name tried was taken: a failure, not a name to merge.
    return errno == EEXIST ? HostStatus(HostStatus::other_error, EEXIST) : status_from_errno();
  };
  if (unnamed_files_) {
    int fd = ::openat(dir, here, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
      HostStatus owner = give_copy_owner(fd, dir, host_dir, owned);
      file = std::make_unique<PosixOutput>(dir, owned, host_dir, fd, std::string(), owner);
      return HostStatus::ok;
    }
    // File systems without unnamed files say so with these.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail();
    unnamed_files_ = false;
  }
  for (int tries = 0; tries < 100; ++tries) {
    std::string temp = temporary_name();
    std::string path = dir == AT_FDCWD ? join_host_path(host_dir, temp) : temp;
    int fd = ::openat(dir, path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      HostStatus owner = give_copy_owner(fd, dir, host_dir, owned);
      file = std::make_unique<PosixOutput>(dir, owned, host_dir, fd, temp, owner);
      return HostStatus::ok;
    }
    if (errno != EEXIST) break;
  }
  return fail();
}


namespace {

EntryStamp stamp_of(const struct stat& st) {
  EntryStamp stamp;
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.state.size = static_cast<std::uint64_t>(st.st_size);
  stamp.state.mtime_ns = mtime_ns(st);
  return stamp;
}

// The name name in dir, opened without following a symbolic link: a link
// there is never read through and counts as absent (link_stands, st its
// own status), and so does one put there after the open, which a second
// look at the name, the link not followed, tells.
HostStatus open_entry_not_through_link(int dir, const char* name,
                                       std::unique_ptr<ByteSource>& file, struct stat& st) {
  int fd = ::openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    HostStatus failed = status_from_errno();
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) return HostStatus(HostStatus::link_stands);
      if (!S_ISREG(st.st_mode)) return HostStatus::not_regular;
    }
    return failed;
  }
  HostStatus status = HostStatus::ok;
  struct stat again;
  if (::fstat(fd, &st) != 0)
    status = status_from_errno();
  else if (!S_ISREG(st.st_mode))
    status = HostStatus::not_regular;
  else if (::fstatat(dir, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(again.st_mode)) {
    st = again;
    status = HostStatus(HostStatus::link_stands);
  }
  if (status != HostStatus::ok) {
    (void)::close(fd);
    return status;
  }
  file = std::make_unique<FdSource>(fd, &st);
  return HostStatus::ok;
}

}  // namespace

HostStatus PosixHost::open_output_entry(const std::string& host_dir, const std::string& name,
                                        std::unique_ptr<ByteSource>& file,
                                        FileAttributes& attributes, EntryStamp& stamp) {
  bool owned = false;
  int dir = AT_FDCWD;
  HostStatus status = output_dir_fd(host_dir, dir, owned);
  if (status != HostStatus::ok) return status;
  std::string path = dir == AT_FDCWD ? join_host_path(host_dir, name) : name;
  struct stat st;
  status = open_entry_not_through_link(dir, path.c_str(), file, st);
  if (owned) (void)::close(dir);
  if (status == HostStatus::link_stands) stamp = stamp_of(st);
  if (status != HostStatus::ok) return status;
  attributes.permissions = static_cast<std::uint32_t>(st.st_mode & 0777);
  attributes.user = st.st_uid;
  attributes.group = st.st_gid;
  stamp = stamp_of(st);
  return status;
}

HostStatus PosixHost::lstat_output_entry(const std::string& host_dir, const std::string& name,
                                         struct stat& st) {
  bool owned = false;
  int dir = AT_FDCWD;
  HostStatus status = output_dir_fd(host_dir, dir, owned);
  if (status != HostStatus::ok) return status;
  std::string path = dir == AT_FDCWD ? join_host_path(host_dir, name) : name;
  status = ::fstatat(dir, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? HostStatus::ok
                                                                        : status_from_errno();
  if (owned) (void)::close(dir);
  return status;
}

HostStatus PosixHost::output_entry_stamp(const std::string& host_dir, const std::string& name,
                                         EntryStamp& stamp) {
  struct stat st;
  HostStatus status = lstat_output_entry(host_dir, name, st);
  if (status == HostStatus::ok) stamp = stamp_of(st);
  return status;
}

HostStatus PosixHost::output_entry_type(const std::string& host_dir, const std::string& name,
                                        EntryType& type) {
  struct stat st;
  HostStatus status = lstat_output_entry(host_dir, name, st);
  if (status == HostStatus::ok) type = type_of(st.st_mode);
  return status;
}
