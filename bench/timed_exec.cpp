// Runs one command, or several one after another (separated by a lone ";"
// argument), and writes one line to REPORT: the wall time of them all in
// nanoseconds, the exit status of the last one run, and the largest peak
// resident set of any of them in KiB, as wait4 reports it. A command that
// does not end with status 0 stops the chain and its status is reported
// (128 + the signal's number for a command killed by a signal, 127 for one
// that cannot be started).
//
// usage: holdxfer_timed REPORT CMD [ARG...] [";" CMD [ARG...]]...
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

std::int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Runs argv[0..] and returns its status; *peak_kib takes its peak RSS.
int run_one(char** argv, long* peak_kib) {
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 127;
  }
  if (pid == 0) {
    execvp(argv[0], argv);
    std::fprintf(stderr, "holdxfer_timed: %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      return 127;
    }
  }
  *peak_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s REPORT CMD [ARG...] [\";\" CMD [ARG...]]...\n",
                 argv[0]);
    return 2;
  }
  std::vector<std::vector<char*>> commands(1);
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], ";") == 0) {
      commands.emplace_back();
      continue;
    }
    commands.back().push_back(argv[i]);
  }
  for (auto& c : commands) {
    if (c.empty()) {
      std::fprintf(stderr, "%s: empty command\n", argv[0]);
      return 2;
    }
    c.push_back(nullptr);
  }

  int status = 0;
  long peak = 0;
  std::int64_t start = now_ns();
  for (auto& c : commands) {
    long kib = 0;
    status = run_one(c.data(), &kib);
    if (kib > peak) peak = kib;
    if (status != 0) break;
  }
  std::int64_t elapsed = now_ns() - start;

  FILE* report = std::fopen(argv[1], "w");
  if (!report || std::fprintf(report, "%lld %d %ld\n", static_cast<long long>(elapsed),
                              status, peak) < 0 ||
      std::fclose(report) != 0) {
    std::perror(argv[1]);
    return 2;
  }
  return status;
}
