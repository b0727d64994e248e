// The rest of the POSIX host: clock, environment, processors, the limit on
// open files, drive mapping, and the descriptor the host keeps.
#include "host/posix_host.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

// Answers questions about the system and keeps none of the results in the object. Failed clock,
// environment, limit and processor lookups give a plain fallback value, while current_directory
// returns a status. The destructor alone touches a member, output_dir_fd_.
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
  // A failed query, no limit or one above 1048576 gives 1048576, so the cast below fits an int.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > 1 << 20)
    return 1 << 20;
  return static_cast<int>(limit.rlim_cur);
}

HostStatus PosixHost::current_directory(std::string& dir) {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(&buffer[0], buffer.size()) != nullptr) {
      dir.assign(buffer.c_str());
      return HostStatus::ok;
    }
    // ERANGE means the path outgrew the buffer: 256 bytes become 512, then 1024, until it fits.
    if (errno != ERANGE) return HostStatus::from_errno(errno);
    buffer.resize(buffer.size() * 2);
  }
}

int PosixHost::processors() {
  cpu_set_t set;
  // Counts the processors this thread may run on, which can be fewer than those online.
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

PosixHost::~PosixHost() {
  int fd = output_dir_fd_.load();
  // Still -1 when no directory was published.
  if (fd >= 0) (void)::close(fd);
}
