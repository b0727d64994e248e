#include "host/posix_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

HostStatus status_from_errno() {
  return errno == ENOENT || errno == ENOTDIR ? HostStatus::not_found
                                             : HostStatus::other_error;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

class FdSource : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  // An input file's close cannot lose anything; its status is of no use.
  ~FdSource() override { (void)::close(fd_); }
  HostStatus read(char* buf, std::size_t cap, std::size_t& got) override {
    for (;;) {
      ssize_t n = ::read(fd_, buf, cap);
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        return HostStatus::ok;
      }
      if (errno != EINTR) return HostStatus::other_error;
    }
  }

 private:
  int fd_;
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
  static unsigned counter = 0;
  return ".hxf." + std::to_string(::getpid()) + "." +
         std::to_string(++counter) + ".tmp";
}

// The copy lives either as an unnamed file (O_TMPFILE) that gets its name by
// linkat, or under a temporary name that is renamed onto the final one.
class PosixOutput : public OutputFile {
 public:
  PosixOutput(std::string dir, int fd, std::string temp)
      : dir_(std::move(dir)), fd_(fd), temp_(std::move(temp)) {}
  ~PosixOutput() override {
    if (fd_ >= 0) (void)::close(fd_);
    if (!published_ && !temp_.empty()) (void)::unlink(join(dir_, temp_).c_str());
  }

  HostStatus write(const char* data, std::size_t len) override {
    return fd_ < 0 ? HostStatus::other_error : write_all(fd_, data, len);
  }

  HostStatus close() override {
    // An unnamed file must stay open until it is linked in.
    if (temp_.empty()) return fd_ >= 0 ? HostStatus::ok : HostStatus::other_error;
    return close_fd();
  }

  HostStatus publish(const std::string& name) override {
    std::string target = join(dir_, name);
    if (temp_.empty()) {
      if (fd_ < 0) return HostStatus::other_error;
      if (link_unnamed(target) == 0) {
        published_ = true;
        if (close_fd() == HostStatus::ok) return HostStatus::ok;
        (void)::unlink(target.c_str());
        return HostStatus::other_error;
      }
      if (errno != EEXIST) return HostStatus::other_error;
      // The name is taken (an earlier file or a link): give the copy a
      // temporary name and rename it over, which replaces a link itself.
      for (int tries = 0;; ++tries) {
        temp_ = temporary_name();
        if (link_unnamed(join(dir_, temp_)) == 0) break;
        if (errno != EEXIST || tries > 100) {
          temp_.clear();
          return HostStatus::other_error;
        }
      }
      if (close_fd() != HostStatus::ok) return HostStatus::other_error;
    } else if (fd_ >= 0 && close_fd() != HostStatus::ok) {
      return HostStatus::other_error;
    }
    if (::rename(join(dir_, temp_).c_str(), target.c_str()) != 0)
      return HostStatus::other_error;
    published_ = true;
    return HostStatus::ok;
  }

 private:
  HostStatus close_fd() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? HostStatus::ok : HostStatus::other_error;
  }

  int link_unnamed(const std::string& path) {
    // AT_EMPTY_PATH spares the lookup through /proc but needs a privilege
    // most users lack; once refused it is not asked again.
    static bool empty_path_refused = false;
    if (!empty_path_refused) {
      if (::linkat(fd_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
      if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
      empty_path_refused = true;
    }
    std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  }

  std::string dir_;
  int fd_;
  std::string temp_;  // empty while the file is unnamed
  bool published_ = false;
};

}  // namespace

std::string drive_directory(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  std::string var = "HOLDXFER_DRIVE_";
  var += letter;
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

bool PosixHost::drive_mapped(char letter) {
  return !drive_directory(letter).empty();
}

HostStatus PosixHost::resolve(const std::string& path, std::string& host_path) {
  host_path.clear();
  if (path.empty()) return HostStatus::ok;
  std::size_t i = 0;
  std::string cur;
  bool ascii_letter = (path[0] >= 'A' && path[0] <= 'Z') ||
                      (path[0] >= 'a' && path[0] <= 'z');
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
  std::vector<DirEntry> entries;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    std::string exact = join(cur, parts[k]);
    struct stat st;
    if (!matching ||
        ::lstat(exact.c_str(), &st) == 0 || errno != ENOENT) {
      cur = exact;
      continue;
    }
    std::string found;
    if (list_dir(cur.empty() ? "." : cur, entries) == HostStatus::ok) {
      for (const DirEntry& e : entries)
        if (same_ignoring_case(e.name, parts[k])) {
          found = e.name;
          break;
        }
    }
    if (found.empty()) {
      // Nothing further down can exist; the rest keeps its spelling.
      matching = false;
      cur = exact;
    } else {
      cur = join(cur, found);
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

HostStatus PosixHost::open_append(const std::string& host_path,
                                  std::unique_ptr<ByteSink>& file) {
  int fd = ::open(host_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                  0666);
  if (fd < 0) return status_from_errno();
  file = std::make_unique<FdSink>(fd);
  return HostStatus::ok;
}

HostStatus PosixHost::create_output(const std::string& host_dir,
                                    std::unique_ptr<OutputFile>& file) {
  if (unnamed_files_) {
    int fd = ::open(host_dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file = std::make_unique<PosixOutput>(host_dir, fd, std::string());
      return HostStatus::ok;
    }
    // File systems without unnamed files say so with these.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      return status_from_errno();
    unnamed_files_ = false;
  }
  for (int tries = 0; tries < 100; ++tries) {
    std::string temp = temporary_name();
    int fd = ::open(join(host_dir, temp).c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file = std::make_unique<PosixOutput>(host_dir, fd, temp);
      return HostStatus::ok;
    }
    if (errno != EEXIST) return status_from_errno();
  }
  return HostStatus::other_error;
}

HostStatus PosixHost::list_dir(const std::string& host_path,
                               std::vector<DirEntry>& entries) {
  entries.clear();
  DIR* dir = ::opendir(host_path.c_str());
  if (!dir) return status_from_errno();
  for (;;) {
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (!d) break;
    bool is_dir = d->d_type == DT_DIR;
    if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
      struct stat st;
      is_dir = ::fstatat(::dirfd(dir), d->d_name, &st, 0) == 0 &&
               S_ISDIR(st.st_mode);
    }
    entries.push_back(DirEntry{d->d_name, is_dir});
  }
  int read_errno = errno;
  (void)::closedir(dir);
  if (read_errno != 0) {
    entries.clear();
    return HostStatus::other_error;
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) {
              return listing_before(a.name, b.name);
            });
  return HostStatus::ok;
}
