// Arbitrary bytes as a control file: the reader either returns a complete
// configuration or leaves through the exit routine with a configuration
// status; never a crash, a hang or a leak.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_host.h"
#include "run/exit_status.h"
#include "run/run_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FakeHost host;
  host.dirs.insert("/C/LOGS");
  RunContext run(host);
  ExitTrap trap;
  try {
    TextReader lines(std::make_unique<MemorySource>(
        std::string(reinterpret_cast<const char*>(data), size), 97));
    read_control_lines(run, lines);
    check_control_settings(run);
    open_run_log(run);
  } catch (const ExitCalled& e) {
    switch (e.status) {
      case ExitControlFileOpen:
      case ExitControlFileData:
      case ExitKeywordPath:
      case ExitLogFileOpen:
      case ExitKeywordMissing:
        return 0;
      default:
        std::fprintf(stderr, "exit status %d\n", e.status);
        std::abort();
    }
  }
  const RunSettings& s = run.settings;
  bool complete = s.address_given && s.output_given && s.root_given &&
                  run.domains.primary() != nullptr && (!s.diagnostics || s.log) &&
                  s.output_dir.size() >= 2 && s.output_dir[1] == ':';
  if (!complete) std::abort();
  for (const DomainEntry* e = run.domains.primary(); e; e = e->next.get())
    if (e->domain.empty() || e->domain.find_first_of(std::string("\\/:\0", 4)) !=
                                 std::string::npos)
      std::abort();
  return 0;
}
