// Arbitrary bytes as a control file: the reader either returns a complete
// configuration or a configuration fault; never a crash, a hang or a leak.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_host.h"
#include "memory_io.h"
#include "run/control_file.h"
#include "run/exit_status.h"

// Drives read_control_lines over the input and, if that finds no fault, check_control_settings
// with a fake host. Four configuration statuses end the run normally, while another nonzero status
// aborts. Success must leave the settings complete, with a log demanded only when diagnostics are
// on, and each domain in the list nonempty and free of backslash, slash, colon and NUL; the
// explicit length 4 keeps that NUL in the searched set.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FakeHost host;
  RunSettings s;
  MemorySource source(std::string(reinterpret_cast<const char*>(data), size), 97);
  ConfigFault fault = read_control_lines(source, s);
  if (fault.none()) fault = check_control_settings(host, s);
  switch (fault.status) {
    case 0: break;
    case ExitControlFileOpen:
    case ExitControlFileData:
    case ExitKeywordPath:
    case ExitKeywordMissing:
      return 0;
    default:
      std::fprintf(stderr, "status %d\n", fault.status);
      std::abort();
  }
  bool complete = s.address_given && s.output_given && s.root_given &&
                  !s.binkley_root.empty() && s.domains.primary() != nullptr &&
                  (!s.diagnostics || s.log_given) && !s.output_dir.empty() &&
                  !s.output_host_dir.empty();
  if (!complete) std::abort();
  for (const DomainEntry* e = s.domains.primary(); e; e = e->next.get())
    if (e->domain.empty() || e->domain.find_first_of(std::string("\\/:\0", 4)) !=
                                 std::string::npos)
      std::abort();
  return 0;
}
