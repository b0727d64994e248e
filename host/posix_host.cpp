#include "host/posix_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

HostStatus status_from_errno() { return HostStatus::from_errno(errno); }

bool is_separator(char c) { return c == '\\' || c == '/'; }

class FdSource : public ByteSource {
 public:
  // size: the regular file's size when opened, or -1 when unknown.
  explicit FdSource(int fd, off_t size = -1) : fd_(fd), size_(size) {}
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
      if (errno != EINTR) return HostStatus::other_error;
    }
  }

 private:
  int fd_;
  off_t size_;
  off_t read_ = 0;
  bool ended_ = false;
};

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
      if (errno != EINTR) return HostStatus::other_error;
    }
  }

 private:
  int fd_;
  off_t offset_ = 0;
};

HostStatus write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return HostStatus::other_error;
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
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
    return fd >= 0 && ::close(fd) == 0 ? HostStatus::ok
                                       : HostStatus::other_error;
  }

 private:
  int fd_;
};

// A name in the output directory that no flow-file reader takes for mail:
// it starts with a dot and does not start with "H.".
std::string temporary_name() {
  static std::atomic<unsigned> counter{0};
  return ".hxf." + std::to_string(::getpid()) + "." +
         std::to_string(++counter) + ".tmp";
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The copy lives either as an unnamed file (O_TMPFILE) that gets its name by
// linkat, or under a temporary name that is renamed onto the final one. In
// both cases the file is closed only once it has its name, and a failing
// close takes the name away again. Names are made relative to the output
// directory's descriptor, so no path is walked for each copy.
class PosixOutput : public OutputFile {
 public:
  // dir: the directory's descriptor, or AT_FDCWD with its path in dir_path.
  PosixOutput(int dir, bool owns_dir, std::string dir_path, int fd, std::string temp)
      : dir_(dir), owns_dir_(owns_dir), dir_path_(std::move(dir_path)), fd_(fd),
        temp_(std::move(temp)) {}
  ~PosixOutput() override {
    if (fd_ >= 0) (void)::close(fd_);
    if (!named_ && !temp_.empty()) (void)::unlinkat(dir_, at(temp_).c_str(), 0);
    if (owns_dir_) (void)::close(dir_);
  }

  HostStatus write(const char* data, std::size_t len) override {
    return fd_ < 0 ? HostStatus::other_error : write_all(fd_, data, len);
  }

  HostStatus close() override { return fd_ >= 0 ? HostStatus::ok : HostStatus::other_error; }

  Publish publish(const std::string& name) override {
    if (fd_ < 0 || named_) return Publish::failed;
    int rc = temp_.empty() ? link_unnamed(name) : rename_no_replace(name);
    if (rc != 0) return errno == EEXIST ? Publish::name_taken : Publish::failed;
    named_ = true;
    if (close_fd() == HostStatus::ok) return Publish::done;
    (void)::unlinkat(dir_, at(name).c_str(), 0);
    return Publish::failed;
  }

  HostStatus replace(const std::string& name) override {
    if (fd_ < 0 || named_) return HostStatus::other_error;
    if (temp_.empty()) {
      // The name is taken: give the copy a temporary name and rename it
      // over, which replaces a link itself.
      for (int tries = 0;; ++tries) {
        std::string temp = temporary_name();
        if (link_unnamed(temp) == 0) {
          temp_ = temp;
          break;
        }
        if (errno != EEXIST || tries > 100) return HostStatus::other_error;
      }
    }
    if (close_fd() != HostStatus::ok) return HostStatus::other_error;
    if (::renameat(dir_, at(temp_).c_str(), dir_, at(name).c_str()) != 0)
      return HostStatus::other_error;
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
    if (fd_ < 0 || ::ftruncate(fd_, at) != 0 || ::lseek(fd_, at, SEEK_SET) != at)
      return HostStatus::other_error;
    return HostStatus::ok;
  }

 private:
  HostStatus close_fd() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? HostStatus::ok : HostStatus::other_error;
  }

  int link_unnamed(const std::string& name) {
    // AT_EMPTY_PATH spares the lookup through /proc but needs a privilege
    // most users lack; once refused it is not asked again.
    static std::atomic<bool> empty_path_refused{false};
    if (!empty_path_refused) {
      if (::linkat(fd_, "", dir_, at(name).c_str(), AT_EMPTY_PATH) == 0) return 0;
      if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
      empty_path_refused = true;
    }
    std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    return ::linkat(AT_FDCWD, proc.c_str(), dir_, at(name).c_str(), AT_SYMLINK_FOLLOW);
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
  bool named_ = false;
};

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
      if (errno != EINTR) return HostStatus::other_error;
    }
  }

  void remove_stale_temporaries() override {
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
    return ::syncfs(fd_) == 0 && ::fsync(fd_) == 0 ? HostStatus::ok
                                                   : HostStatus::other_error;
  }

 private:
  int fd_;
};

EntryType type_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::regular;
  if (S_ISDIR(mode)) return EntryType::directory;
  if (S_ISLNK(mode)) return EntryType::symlink;
  return EntryType::other;
}

}  // namespace

bool is_temporary_name(std::string_view name) {
  const std::string_view head = ".hxf.", tail = ".tmp";
  if (name.size() <= head.size() + tail.size() || name.substr(0, head.size()) != head ||
      name.substr(name.size() - tail.size()) != tail)
    return false;
  std::string_view middle = name.substr(head.size(), name.size() - head.size() - tail.size());
  std::size_t dot = middle.find('.');
  return dot != std::string_view::npos && all_digits(middle.substr(0, dot)) &&
         all_digits(middle.substr(dot + 1));
}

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

std::string drive_directory(char letter) {
  std::string var = "HOLDXFER_DRIVE_";
  var += ascii_upper(letter);
  const char* dir = std::getenv(var.c_str());
  return dir ? std::string(dir) : std::string();
}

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

std::time_t PosixHost::now() { return std::time(nullptr); }

long long PosixHost::monotonic_ms() {
  struct timespec ts;
  if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void PosixHost::local_time(std::time_t t, std::tm& tm) {
  if (!::localtime_r(&t, &tm)) tm = std::tm{};
}

std::string PosixHost::environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

int PosixHost::descriptor_limit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > 1 << 20)
    return 1 << 20;
  return static_cast<int>(limit.rlim_cur);
}

int PosixHost::processors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

bool PosixHost::drive_mapped(char letter) {
  return !drive_directory(letter).empty();
}

HostStatus PosixHost::resolve(const std::string& path, std::string& host_path) {
  host_path.clear();
  if (path.empty()) return HostStatus::ok;
  std::size_t i = 0;
  std::string cur;
  bool ascii_letter = ascii_lower(path[0]) != ascii_upper(path[0]);
  if (path.size() >= 2 && ascii_letter && path[1] == ':') {
    cur = drive_directory(path[0]);
    if (cur.empty()) return HostStatus::not_found;
    i = 2;
  } else if (is_separator(path[0])) {
    cur = "/";
  }
  std::vector<std::string> parts;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    std::size_t start = i;
    while (i < path.size() && !is_separator(path[i])) ++i;
    if (i > start) parts.emplace_back(path, start, i - start);
  }
  bool matching = true;
  DirListing entries;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    std::string exact = join_host_path(cur, parts[k]);
    struct stat st;
    if (!matching || ::lstat(exact.c_str(), &st) == 0 || errno != ENOENT) {
      cur = exact;
      continue;
    }
    std::string found;
    if (list_dir(cur.empty() ? "." : cur, entries) == HostStatus::ok) {
      for (std::size_t e = 0; e < entries.size(); ++e)
        if (same_ignoring_case(entries[e].name, parts[k])) {
          found = entries[e].name;
          break;
        }
    }
    if (found.empty()) {
      // Nothing further down can exist; the rest keeps its spelling.
      matching = false;
      cur = exact;
    } else {
      cur = join_host_path(cur, found);
    }
  }
  host_path = cur.empty() ? "." : cur;
  return HostStatus::ok;
}

HostStatus PosixHost::open_read(const std::string& host_path,
                                std::unique_ptr<ByteSource>& file) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return status_from_errno();
  file = std::make_unique<FdSource>(fd);
  return HostStatus::ok;
}

HostStatus PosixHost::open_regular(const std::string& host_path,
                                   std::unique_ptr<ByteSource>& file) {
  // A FIFO would block the open and a device would never end: neither is
  // opened for reading in earnest.
  int fd = ::open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return status_from_errno();
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    (void)::close(fd);
    return HostStatus::other_error;
  }
  file = std::make_unique<FdSource>(fd, st.st_size);
  return HostStatus::ok;
}

HostStatus PosixHost::open_output_entry(const std::string& host_dir, const std::string& name,
                                        std::unique_ptr<ByteSource>& file) {
  bool owned = false;
  int dir = output_dir_fd(host_dir, owned);
  std::string path = dir == AT_FDCWD ? join_host_path(host_dir, name) : name;
  int fd = ::openat(dir, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  HostStatus status = fd < 0 ? status_from_errno() : HostStatus::ok;
  if (owned) (void)::close(dir);
  if (fd < 0) return status;
  struct stat st;
  if (::fstat(fd, &st) != 0)
    status = status_from_errno();
  else if (!S_ISREG(st.st_mode))
    status = HostStatus::not_regular;
  if (status != HostStatus::ok) {
    (void)::close(fd);
    return status;
  }
  file = std::make_unique<FdSource>(fd, st.st_size);
  return HostStatus::ok;
}

HostStatus PosixHost::output_entry_type(const std::string& host_dir, const std::string& name,
                                        EntryType& type) {
  bool owned = false;
  int dir = output_dir_fd(host_dir, owned);
  std::string path = dir == AT_FDCWD ? join_host_path(host_dir, name) : name;
  struct stat st;
  HostStatus status = ::fstatat(dir, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                          ? HostStatus::ok
                          : status_from_errno();
  if (owned) (void)::close(dir);
  if (status == HostStatus::ok) type = type_of(st.st_mode);
  return status;
}

HostStatus PosixHost::open_append(const std::string& host_path,
                                  std::unique_ptr<ByteSink>& file) {
  int fd = ::open(host_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                  0666);
  if (fd < 0) return status_from_errno();
  file = std::make_unique<FdSink>(fd);
  return HostStatus::ok;
}

PosixHost::~PosixHost() {
  int fd = output_dir_fd_.load();
  if (fd >= 0) (void)::close(fd);
}

// The output directory is opened once for the run (O_PATH needs no right
// to read it); another directory, only tests ask for one, is opened for
// each file. Where it cannot be opened, its path is used.
int PosixHost::output_dir_fd(const std::string& host_dir, bool& owned) {
  owned = false;
  int fd = output_dir_fd_.load(std::memory_order_acquire);
  if (fd >= 0 && output_dir_ == host_dir) return fd;
  {
    std::lock_guard<std::mutex> lock(output_dir_mu_);
    fd = output_dir_fd_.load(std::memory_order_relaxed);
    if (fd < 0) {
      fd = ::open(host_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return AT_FDCWD;
      output_dir_ = host_dir;
      output_dir_fd_.store(fd, std::memory_order_release);
      return fd;
    }
    if (output_dir_ == host_dir) return fd;
  }
  fd = ::open(host_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  owned = fd >= 0;
  return fd >= 0 ? fd : AT_FDCWD;
}

HostStatus PosixHost::create_output(const std::string& host_dir,
                                    std::unique_ptr<OutputFile>& file) {
  bool owned = false;
  int dir = output_dir_fd(host_dir, owned);
  const char* here = dir == AT_FDCWD ? host_dir.c_str() : ".";
  auto fail = [&] {
    int saved = errno;
    if (owned) (void)::close(dir);
    errno = saved;
    return errno == EEXIST ? HostStatus::other_error : status_from_errno();
  };
  if (unnamed_files_) {
    int fd = ::openat(dir, here, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file = std::make_unique<PosixOutput>(dir, owned, host_dir, fd, std::string());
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
      file = std::make_unique<PosixOutput>(dir, owned, host_dir, fd, temp);
      return HostStatus::ok;
    }
    if (errno != EEXIST) break;
  }
  return fail();
}

HostStatus PosixHost::open_output_dir(const std::string& host_dir,
                                      std::unique_ptr<OutputDir>& dir) {
  int fd = ::open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return status_from_errno();
  dir = std::make_unique<PosixOutputDir>(fd);
  return HostStatus::ok;
}

HostStatus PosixHost::entry_type(const std::string& host_path, EntryType& type) {
  struct stat st;
  if (::lstat(host_path.c_str(), &st) != 0) return status_from_errno();
  type = type_of(st.st_mode);
  return HostStatus::ok;
}

HostStatus PosixHost::list_dir(const std::string& host_path, DirListing& entries) {
  entries.clear();
  DIR* dir = ::opendir(host_path.c_str());
  if (!dir) return status_from_errno();
  for (;;) {
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (!d) break;
    EntryType type = EntryType::other;
    switch (d->d_type) {
      case DT_REG: type = EntryType::regular; break;
      case DT_DIR: type = EntryType::directory; break;
      case DT_LNK: type = EntryType::symlink; break;
      case DT_UNKNOWN: {
        struct stat st;
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          type = type_of(st.st_mode);
        break;
      }
      default: break;
    }
    bool is_dir = type == EntryType::directory;
    if (type == EntryType::symlink) {
      struct stat st;
      is_dir = ::fstatat(::dirfd(dir), d->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries.add(d->d_name, is_dir, type);
  }
  int read_errno = errno;
  (void)::closedir(dir);
  if (read_errno != 0) {
    entries.clear();
    return HostStatus::other_error;
  }
  entries.sort();
  return HostStatus::ok;
}
