#include "run/run_driver.h"

#include <new>
#include <string>

#include "outbound/copier.h"
#include "outbound/outbound_scan.h"
#include "outbound/output_listing.h"
#include "run/control_file.h"
#include "run/dry_run.h"
#include "run/exit_status.h"
#include "run/program.h"
#include "run/run_log.h"
#include "run/run_report.h"

namespace {

std::string banner_line() {
  return std::string(program_name) + " (v" + version_text + ") " + rights_notice + "\n";
}

bool asks_for_help(const std::string& a) {
  return a == "--help" || a == "-h" || a == "-?" || a == "/?";
}

bool asks_for_dry_run(const std::string& a) { return a == "--dry-run" || a == "-n"; }

void print_help(Host& host) {
  std::string name = program_name;
  host.out("Binkleyterm outbound to Plume outbound_mail converter\n\n"
           "This program will read the Binkley outbound directories looking for\n"
           "files with the .HLO extention and copy them to the Plume outbound\n"
           "directory in the form H.nnn.ddd.0.netname. It is ASSUMED that the\n"
           "outbound_Mail directory will be empty prior to running this program.\n\n"
           "The format for using this program is as follows:\n\n");
  host.out("             " + name + " [ctlfile]\n\n");
  host.out("Where [ctlfile] is the path and name of the control file (default is\n"
           "                HOLDXFER.CTL in the current directory).\n\n");
  host.out("Examples:        " + name + " d:\\plume\\hxplume.cfg\n");
  host.out("                 " + name + " ctlfiles\\holdxfer.ctl\n");
  host.out("                 " + name + "\n\n");
}

// A configuration fault: its detail, the status's message and the help.
int usage(Host& host, const ConfigFault& fault) {
  host.out(fault.detail);
  host.out("\n");
  if (const char* message = exit_status_message(fault.status)) host.out(message);
  print_help(host);
  return fault.status;
}

// Holds the output directory against a second run into it, and clears what
// a killed run left there. Without the directory nothing is held, and
// every copy fails on its own.
std::unique_ptr<OutputDir> take_output_dir(Host& host, const RunSettings& s) {
  std::unique_ptr<OutputDir> dir;
  if (host.open_output_dir(s.output_host_dir, dir) != HostStatus::ok) return nullptr;
  OutputDir::Lock lock = dir->try_lock();
  if (lock == OutputDir::Lock::busy) {
    if (host.out_is_terminal()) {
      host.out("Waiting for another run on " + s.output_dir + "\n");
      host.flush_out();
    }
    lock = dir->lock() == HostStatus::ok ? OutputDir::Lock::taken : OutputDir::Lock::failed;
  }
  if (lock == OutputDir::Lock::taken) dir->remove_stale_temporaries();
  return dir;
}

int convert(Host& host, const RunSettings& s, RunLog& log) {
  std::unique_ptr<OutputDir> out_dir = take_output_dir(host, s);
  ScanRequest request;
  request.domains = &s.domains;
  request.root_shown = s.binkley_root;
  request.root_host = s.binkley_host_root;
  request.diagnostics = s.diagnostics;
  TransferPlan plan = scan_outbound_tree(host, request);
  // Taken under the lock, so no other run of this program changes what the
  // destinations were decided from.
  OutputListing listing;
  listing.take(host, s.output_host_dir);
  std::vector<StepDestination> destinations = decide_destinations(plan, listing);

  RunReport report(host, log, s.diagnostics);
  CopySettings copy;
  copy.output_shown = s.output_dir;
  copy.output_host = s.output_host_dir;
  copy.diagnostics = s.diagnostics;
  copy.jobs = copy_jobs(host);
  copy.binkley_root = s.binkley_root;
  CopyTotals totals = carry_out_plan(host, plan, destinations, copy, report);

  // Status 0 tells the batch job it may remove the hold flow files: the
  // copies must be on disk by then, not only in the cache.
  if (totals.copied > 0) {
    HostStatus st = out_dir ? HostStatus::ok : host.open_output_dir(s.output_host_dir, out_dir);
    if (st == HostStatus::ok) st = out_dir->sync();
    if (st != HostStatus::ok) {
      report.error("Error writing " + s.output_dir + "\n", FailureCause{s.output_host_dir, st});
      ++totals.write_failures;
    }
  }

  // The lists handed over name their files where they stand: whoever
  // clears the old outbound must leave those until they are sent.
  if (totals.root_lists > 0)
    report.warning("WARNING: " + std::to_string(totals.root_lists) +
                   " hold flow lists name files under " + s.binkley_root +
                   "; leave those files in place until the other mailer has sent them\n");

  // Sixty blanks and a carriage return blank the console line, the status
  // line included.
  host.out(std::string(59, ' ') + " \r");
  host.out(completion_message() + "\n");
  bool log_failed = false;
  if (log.is_open()) {
    log.write_footer();
    log_failed = log.close() != HostStatus::ok;
    if (log_failed) host.err("Error writing " + s.log_path + "\n");
  }
  // A batch job removes the hold flow files on status 0: any that was not
  // handed over must show in the status.
  if (totals.write_failures > 0) {
    host.err("Unable to write the output files.\n");
    return ExitOutputFiles;
  }
  if (totals.read_failures > 0) {
    host.err("Unable to read the input files.\n");
    return ExitInputFiles;
  }
  if (log_failed) {
    host.err("Unable to write the log file.\n");
    return ExitLogFileOpen;
  }
  return ExitSuccess;
}

}  // namespace

int copy_jobs(Host& host) {
  std::string wanted = host.environment("HOLDXFER_JOBS");
  if (!wanted.empty() && wanted.size() <= 4 &&
      wanted.find_first_not_of("0123456789") == std::string::npos) {
    int n = std::stoi(wanted);
    if (n >= 1) return n;
  }
  int n = host.processors();
  return n < 1 ? 1 : n > 8 ? 8 : n;
}

int run_holdxfer(Host& host, int argc, char** argv) {
  RunLog log(host);
  bool walking = false;
  try {
    if (argc == 2 && std::string(argv[1]) == "--version") {
      host.out(banner_line());
      return ExitSuccess;
    }
    bool dry = argc >= 2 && asks_for_dry_run(argv[1]);
    int first = dry ? 2 : 1;
    int args = argc - first;
    host.out(banner_line() + "\n");
    if (args > 1) return usage(host, ConfigFault{ExitBadArgument, std::string()});
    if (!dry && args == 1 && asks_for_help(argv[1])) {
      print_help(host);
      return ExitSuccess;
    }
    RunSettings settings;
    ConfigFault fault =
        read_control_file(host, args == 1 ? argv[first] : "HOLDXFER.CTL", settings);
    if (!fault.none()) return usage(host, fault);
    if (dry) {
      walking = true;
      return dry_run(host, settings);
    }
    if (settings.log_given) {
      std::string host_path;
      if (settings.log_path.empty() ||
          host.resolve(settings.log_path, host_path) != HostStatus::ok ||
          log.open(host_path) != HostStatus::ok)
        return usage(host, ConfigFault{ExitLogFileOpen, std::string()});
      log.write_header();
      if (settings.diagnostics) log.write_config_dump(settings.domains);
    }
    walking = true;
    return convert(host, settings, log);
  } catch (const std::bad_alloc&) {
    host.err(walking ? "malloc() failure :-(\n" : "malloc() failure! :-(\n");
    (void)log.flush();
    return ExitFatal;
  }
}
