// The floor under the converter: what the kernel must be asked for the
// benchmark's tree, and nothing else. It lists the Binkley root, its
// outbounds and their point directories the way the converter lists them,
// then, from as many threads as the converter copies with, reads each hold
// flow file whole, writes its bytes into an unnamed file in the output
// directory, starts that file's writeback, links it under its H. name and
// closes it; one syncfs and an fsync of the directory end the run. What
// the converter takes longer than this is its own.
//
// With --move it makes the calls of a move instead, from as many threads:
// for each hold flow file the node's flag made whole in the flow file's
// directory, the flag's other spellings looked at, the rename to the claim
// (never replacing), the flag removed, the claim opened, its state taken,
// read and closed, its bytes published as above; then the tree's file
// system flushed, the output's (syncfs and fsync of the directory), each
// claim's state looked at again and the claim removed, from the same
// threads, and the tree flushed last. It prints each phase's time, one
// "PHASE NANOSECONDS" line each. The tree is gone afterwards: it moves.
//
// It knows only the trees bench/gen_tree.cpp writes: the primary outbound
// is zone 2, every domain is "fidonet", no hold file stands beside a busy
// flag and no two map to one destination (a name taken, a flag found or a
// claim changed is a failure).
//
// usage: holdxfer_floor [--move] ROOT OUTPUT_DIR [JOBS]
//   JOBS defaults to HOLDXFER_JOBS when that is a number, else to the
//   processors of the affinity mask, at most eight, as the converter's.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const int primary_zone = 2;
const char* const domain = "fidonet";

struct Copy {
  std::string source;
  std::size_t dir_length;  // of source's directory
  std::string name;        // H.zone.net.node.point.domain
};

std::mutex fail_mu;
std::atomic<bool> failed{false};

// Says what failed, once, and stops every thread at its next file; the
// reason is errno's unless one is given.
void fail(const char* what, const std::string& path, const char* reason = nullptr) {
  int saved = errno;
  std::lock_guard<std::mutex> lock(fail_mu);
  if (!reason) reason = saved ? std::strerror(saved) : "unexpected end of file";
  if (!failed.exchange(true))
    std::fprintf(stderr, "holdxfer_floor: %s %s: %s\n", what, path.c_str(), reason);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of name's first `digits` characters, or -1 when they are not
// all hexadecimal digits.
long hex_prefix(const std::string& name, std::size_t digits) {
  if (name.size() < digits) return -1;
  long value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    int v = hex_value(name[i]);
    if (v < 0) return -1;
    value = value * 16 + v;
  }
  return value;
}

bool ends_with_ignoring_case(const std::string& name, const char* ext) {
  std::size_t n = std::strlen(ext);
  return name.size() >= n && strncasecmp(name.c_str() + name.size() - n, ext, n) == 0;
}

// The point as the converter reads eight hex digits: two's complement.
long long point_of(const std::string& name) {
  unsigned long v = static_cast<unsigned long>(hex_prefix(name, 8));
  return v > 0x7FFFFFFFul ? static_cast<long long>(v) - 0x100000000ll
                          : static_cast<long long>(v);
}

struct Entry {
  std::string name;
  bool is_dir;
};

// A listing as the converter makes one: readdir with the entry types it
// gives, a stat only where it gives none, the names sorted.
bool list(const std::string& path, std::vector<Entry>& entries) {
  entries.clear();
  DIR* dir = opendir(path.c_str());
  if (!dir) {
    fail("cannot open directory", path);
    return false;
  }
  for (;;) {
    errno = 0;
    dirent* d = readdir(dir);
    if (!d) break;
    bool is_dir = d->d_type == DT_DIR;
    if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) {
      struct stat st;
      if (fstatat(dirfd(dir), d->d_name, &st, d->d_type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW) ==
          0)
        is_dir = S_ISDIR(st.st_mode);
    }
    entries.push_back(Entry{d->d_name, is_dir});
  }
  int read_errno = errno;
  if (closedir(dir) != 0 && read_errno == 0) read_errno = errno;
  if (read_errno != 0) {
    errno = read_errno;
    fail("cannot read directory", path);
    return false;
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

std::string hold_name(int zone, long net, long node, long long point) {
  return "H." + std::to_string(zone) + "." + std::to_string(net) + "." + std::to_string(node) +
         "." + std::to_string(point) + "." + domain;
}

// The hold flow files of the tree, in the order the converter copies them:
// outbounds in name order, each walked depth first.
bool walk(const std::string& root, std::vector<Copy>& copies) {
  std::vector<Entry> top, entries, points;
  if (!list(root, top)) return false;
  for (const Entry& o : top) {
    if (!o.is_dir) continue;
    int zone = primary_zone;
    if (strcasecmp(o.name.c_str(), "outbound") != 0) {
      if (o.name.size() != 12 || strncasecmp(o.name.c_str(), "outbound.", 9) != 0) continue;
      long z = hex_prefix(o.name.substr(9), 3);
      if (z < 0) continue;
      zone = static_cast<int>(z);
    }
    std::string dir = root + "/" + o.name;
    if (!list(dir, entries)) return false;
    for (const Entry& e : entries) {
      long node_key = hex_prefix(e.name, 8);
      if (node_key < 0) continue;
      long net = node_key >> 16, node = node_key & 0xFFFF;
      if (!e.is_dir && ends_with_ignoring_case(e.name, ".hlo")) {
        copies.push_back(Copy{dir + "/" + e.name, dir.size(), hold_name(zone, net, node, 0)});
      } else if (e.is_dir && ends_with_ignoring_case(e.name, ".pnt")) {
        std::string pnt = dir + "/" + e.name;
        if (!list(pnt, points)) return false;
        for (const Entry& p : points)
          if (!p.is_dir && hex_prefix(p.name, 8) >= 0 && ends_with_ignoring_case(p.name, ".hlo"))
            copies.push_back(Copy{pnt + "/" + p.name, pnt.size(),
                                  hold_name(zone, net, node, point_of(p.name))});
      }
    }
  }
  return true;
}

bool write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

// linkat as the converter makes it: AT_EMPTY_PATH, and where that is
// refused (it wants a privilege) the file's link under /proc.
int link_unnamed(int fd, int dir, const std::string& name) {
  static std::atomic<bool> empty_path_refused{false};
  if (!empty_path_refused) {
    if (linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
    empty_path_refused = true;
  }
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, proc.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW);
}

// Reads path whole into buf: open, fstat, read, close. *st takes the
// state the fstat found; false once anything failed.
bool read_whole(const std::string& path, std::vector<char>& buf, struct stat* st) {
  int in = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (in < 0) {
    fail("cannot open", path);
    return false;
  }
  if (fstat(in, st) != 0) {
    fail("cannot stat", path);
    close(in);
    return false;
  }
  std::size_t size = static_cast<std::size_t>(st->st_size);
  if (buf.size() < size) buf.resize(size);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = read(in, buf.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = 0;
      fail("cannot read", path);
      close(in);
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  if (close(in) != 0) {
    fail("cannot close", path);
    return false;
  }
  return true;
}

// The bytes under c's H. name: an unnamed file written, its writeback
// started, linked and closed.
bool publish(const Copy& c, const char* data, std::size_t size, int out_dir,
             const std::string& out_path) {
  std::string dest = out_path + "/" + c.name;
  int out = openat(out_dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (out < 0) {
    fail("cannot create an unnamed file in", out_path);
    return false;
  }
  bool ok = true;
  if (!write_all(out, data, size)) {
    fail("cannot write", dest);
    ok = false;
  } else if (sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE) != 0) {
    fail("cannot start the writeback of", dest);
    ok = false;
  } else if (link_unnamed(out, out_dir, c.name) != 0) {
    fail("cannot link", dest);
    ok = false;
  }
  if (close(out) != 0 && ok) {
    fail("cannot close", dest);
    ok = false;
  }
  return ok;
}

// One hold file from source to its name; false once anything failed.
bool copy_one(const Copy& c, int out_dir, const std::string& out_path, std::vector<char>& buf) {
  struct stat st;
  return read_whole(c.source, buf, &st) &&
         publish(c, buf.data(), static_cast<std::size_t>(st.st_size), out_dir, out_path);
}

// What the move's last pass compares: the claim as it was read.
struct ClaimState {
  off_t size = 0;
  timespec mtime{};
};

std::string claim_of(const Copy& c) { return c.source + ".hxfmove"; }

// A flag made whole by its path: its line written into an unnamed file in
// dir, which is then linked to the flag's name (never over one).
bool make_flag(const std::string& dir, const std::string& flag, const std::string& line) {
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) {
    fail("cannot create an unnamed file in", dir);
    return false;
  }
  bool ok = true;
  if (!write_all(fd, line.data(), line.size())) {
    fail("cannot write", flag);
    ok = false;
  } else if (link_unnamed(fd, AT_FDCWD, flag) != 0) {
    fail("cannot link", flag);
    ok = false;
  }
  if (close(fd) != 0 && ok) {
    fail("cannot close", flag);
    ok = false;
  }
  return ok;
}

// One hold file claimed and copied as a move does it; false once anything
// failed.
bool move_one(const Copy& c, const std::string& flag_line, int out_dir,
              const std::string& out_path, std::vector<char>& buf, ClaimState& state) {
  std::string dir = c.source.substr(0, c.dir_length);
  std::string digits = c.source.substr(c.dir_length + 1, 8), lower = digits, upper = digits;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string flag = dir + "/" + lower + ".bsy";
  if (!make_flag(dir, flag, flag_line)) return false;
  for (const std::string& other : {upper + ".BSY", lower + ".csy", upper + ".CSY"}) {
    std::string path = dir + "/" + other;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
      fail("busy flag", path, "the benchmark's trees have none beside hold mail");
      return false;
    }
  }
  std::string claim = claim_of(c);
  if (renameat2(AT_FDCWD, c.source.c_str(), AT_FDCWD, claim.c_str(), RENAME_NOREPLACE) != 0) {
    fail("cannot rename", c.source);
    return false;
  }
  if (unlink(flag.c_str()) != 0) {
    fail("cannot remove", flag);
    return false;
  }
  struct stat st;
  if (!read_whole(claim, buf, &st)) return false;
  state.size = st.st_size;
  state.mtime = st.st_mtim;
  return publish(c, buf.data(), static_cast<std::size_t>(st.st_size), out_dir, out_path);
}

// The claim removed once it is as it was read; false once anything failed.
bool remove_claim(const Copy& c, const ClaimState& state) {
  std::string claim = claim_of(c);
  struct stat st;
  if (lstat(claim.c_str(), &st) != 0) {
    fail("cannot stat", claim);
    return false;
  }
  if (st.st_size != state.size || st.st_mtim.tv_sec != state.mtime.tv_sec ||
      st.st_mtim.tv_nsec != state.mtime.tv_nsec) {
    fail("claim", claim, "changed since it was read");
    return false;
  }
  if (unlink(claim.c_str()) != 0) {
    fail("cannot remove", claim);
    return false;
  }
  return true;
}

std::int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The converter's default: HOLDXFER_JOBS when it is a number, else the
// processors this process may run on, at most eight.
int default_jobs() {
  if (const char* wanted = std::getenv("HOLDXFER_JOBS")) {
    std::string w = wanted;
    if (!w.empty() && w.size() <= 4 && w.find_first_not_of("0123456789") == std::string::npos) {
      int n = std::atoi(w.c_str());
      if (n >= 1) return n;
    }
  }
  int n = 0;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n < 1) {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    n = online > 0 ? static_cast<int>(online) : 1;
  }
  return std::min(n, 8);
}

// The move: the claims and copies, the flushes in the move's order, the
// claims removed by the same threads, the last flush. Prints the phases.
int run_move(const std::vector<Copy>& copies, const std::string& root, int out_dir,
             const std::string& out_path, int jobs, std::int64_t walk_ns) {
  int root_fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) {
    fail("cannot open directory", root);
    return 1;
  }
  struct utsname u;
  if (uname(&u) != 0) {
    fail("cannot name the host", root);
    return 1;
  }
  std::string flag_line = std::to_string(getpid()) + " holdxfer " + u.nodename + "\n";
  // Each entry is written by the thread that claims its file and read only
  // after every claim is made: the gate between the passes orders them.
  std::vector<ClaimState> states(copies.size());
  std::atomic<std::size_t> next_claim{0}, next_removal{0};
  auto claim_pass = [&] {
    std::vector<char> buf;
    while (!failed) {
      std::size_t i = next_claim.fetch_add(1);
      if (i >= copies.size() ||
          !move_one(copies[i], flag_line, out_dir, out_path, buf, states[i]))
        return;
    }
  };
  auto removal_pass = [&] {
    while (!failed) {
      std::size_t i = next_removal.fetch_add(1);
      if (i >= copies.size() || !remove_claim(copies[i], states[i])) return;
    }
  };
  std::int64_t start = now_ns(), claimed = 0, tree_flushed = 0, output_flushed = 0;
  // Between the passes, on this thread: every claim on disk, then every
  // copy, before any claim is removed.
  auto flush = [&] {
    claimed = now_ns();
    if (!failed && syncfs(root_fd) != 0) fail("cannot flush the file system of", root);
    tree_flushed = now_ns();
    if (!failed && syncfs(out_dir) != 0) fail("cannot flush the file system of", out_path);
    if (!failed && fsync(out_dir) != 0) fail("cannot flush directory", out_path);
    output_flushed = now_ns();
  };
  if (jobs == 1) {
    claim_pass();
    flush();
    removal_pass();
  } else {
    std::mutex gate_mu;  // guards arrived and open
    std::condition_variable gate;
    int arrived = 0;
    bool open = false;
    auto worker = [&] {
      claim_pass();
      std::unique_lock<std::mutex> lock(gate_mu);
      ++arrived;
      gate.notify_all();
      gate.wait(lock, [&] { return open; });
      lock.unlock();
      removal_pass();
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; ++t) threads.emplace_back(worker);
    {
      std::unique_lock<std::mutex> lock(gate_mu);
      gate.wait(lock, [&] { return arrived == jobs; });
    }
    flush();
    {
      std::lock_guard<std::mutex> lock(gate_mu);
      open = true;
    }
    gate.notify_all();
    for (std::thread& t : threads) t.join();
  }
  std::int64_t removed = now_ns();
  if (failed) return 1;
  if (syncfs(root_fd) != 0) {
    fail("cannot flush the file system of", root);
    return 1;
  }
  std::int64_t end = now_ns();
  if (close(root_fd) != 0) {
    fail("cannot close directory", root);
    return 1;
  }
  if (close(out_dir) != 0) {
    fail("cannot close directory", out_path);
    return 1;
  }
  std::printf("walk %lld\nclaim_copy %lld\nflush_tree %lld\nflush_output %lld\n"
              "remove %lld\nflush_last %lld\n",
              static_cast<long long>(walk_ns), static_cast<long long>(claimed - start),
              static_cast<long long>(tree_flushed - claimed),
              static_cast<long long>(output_flushed - tree_flushed),
              static_cast<long long>(removed - output_flushed),
              static_cast<long long>(end - removed));
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* self = argv[0];
  bool move = argc > 1 && std::strcmp(argv[1], "--move") == 0;
  if (move) {
    --argc;
    ++argv;
  }
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s [--move] ROOT OUTPUT_DIR [JOBS]\n", self);
    return 2;
  }
  std::string root = argv[1], out_path = argv[2];
  int jobs = default_jobs();
  if (argc == 4) {
    char* end = nullptr;
    long n = std::strtol(argv[3], &end, 10);
    if (*argv[3] == '\0' || *end != '\0' || n < 1 || n > 4096) {
      std::fprintf(stderr, "%s: JOBS must be a number from 1 to 4096, not %s\n", self,
                   argv[3]);
      return 2;
    }
    jobs = static_cast<int>(n);
  }

  std::int64_t walk_start = now_ns();
  std::vector<Copy> copies;
  if (!walk(root, copies)) return 1;
  std::int64_t walk_ns = now_ns() - walk_start;
  int out_dir = open(out_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (out_dir < 0) {
    fail("cannot open directory", out_path);
    return 1;
  }

  if (static_cast<std::size_t>(jobs) > copies.size())
    jobs = std::max<int>(1, static_cast<int>(copies.size()));
  if (move) return run_move(copies, root, out_dir, out_path, jobs, walk_ns);

  std::atomic<std::size_t> next{0};
  auto work = [&] {
    std::vector<char> buf;
    while (!failed) {
      std::size_t i = next.fetch_add(1);
      if (i >= copies.size() || !copy_one(copies[i], out_dir, out_path, buf)) return;
    }
  };
  if (jobs == 1) {
    work();
  } else {
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; ++t) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();
  }
  if (failed) return 1;

  if (syncfs(out_dir) != 0) {
    fail("cannot flush the file system of", out_path);
    return 1;
  }
  if (fsync(out_dir) != 0) {
    fail("cannot flush directory", out_path);
    return 1;
  }
  if (close(out_dir) != 0) {
    fail("cannot close directory", out_path);
    return 1;
  }
  return 0;
}
