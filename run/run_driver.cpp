#include "run/run_driver.h"

#include <cerrno>
#include <new>
#include <string>

#include "outbound/copier.h"
#include "outbound/move.h"
#include "outbound/outbound_scan.h"
#include "outbound/output_listing.h"
#include "run/command_line.h"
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

// A fault's detail as the console shows it: the tokens it quotes are the
// control file's, which must not move the terminal; its own line feeds
// stay.
std::string shown_detail(const std::string& detail) {
  std::string shown;
  for (std::size_t at = 0;;) {
    std::size_t lf = detail.find('\n', at);
    shown += printable(std::string_view(detail).substr(at, lf == std::string::npos ? lf : lf - at));
    if (lf == std::string::npos) return shown;
    shown += '\n';
    at = lf + 1;
  }
}

// A configuration fault: its detail, the status's message and the help.
int usage(Host& host, const ConfigFault& fault) {
  if (!fault.reason.empty())
    host.err("holdxfer: " + printable(fault.failed_path) + ": " + fault.reason + "\n");
  host.out(shown_detail(fault.detail));
  host.out("\n");
  if (const char* message = exit_status_message(fault.status)) host.out(message);
  print_help(host);
  return fault.status;
}

// Holds the Binkley tree: a move alone, a copy beside other copies, so no
// run ever takes a live move's claims for an interrupted one's. A root that
// cannot be opened gets no lock; its listing fails on its own.
std::unique_ptr<TreeRoot> take_tree_root(Host& host, const RunSettings& s, bool move) {
  std::unique_ptr<TreeRoot> root;
  if (host.open_tree_root(s.binkley_host_root, root) != HostStatus::ok) return nullptr;
  if (root->try_lock(move) == TreeRoot::Lock::busy) {
    if (host.out_is_terminal()) {
      host.out("Waiting for another run on " + printable(s.binkley_root) + "\n");
      host.flush_out();
    }
    (void)root->lock(move);
  }
  return root;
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
      host.out("Waiting for another run on " + printable(s.output_dir) + "\n");
      host.flush_out();
    }
    lock = dir->lock() == HostStatus::ok ? OutputDir::Lock::taken : OutputDir::Lock::failed;
  }
  if (lock == OutputDir::Lock::taken) dir->remove_stale_temporaries();
  return dir;
}

// The one line that counts the hold netmail packets and file requests a
// run leaves behind, or nothing when there are none.
std::string left_behind_warning(const LeftMailCounts& left) {
  std::string packets = std::to_string(left.packets) + " hold netmail packets (.HUT)";
  std::string requests = std::to_string(left.requests) + " file requests (.REQ)";
  std::string what = left.packets > 0 && left.requests > 0 ? packets + " and " + requests
                     : left.packets > 0                    ? packets
                     : left.requests > 0                   ? requests
                                                           : std::string();
  if (what.empty()) return what;
  return "WARNING: " + what + " are not handed over; a dry run lists them\n";
}

int convert(Host& host, const RunSettings& s, RunLog& log, const CommandLine& line) {
  bool move = line.move, quiet = line.quiet;
  std::unique_ptr<TreeRoot> root = take_tree_root(host, s, move);
  std::unique_ptr<OutputDir> out_dir = take_output_dir(host, s);
  ScanRequest request;
  request.domains = &s.domains;
  request.root_shown = printable(s.binkley_root);
  request.root_host = s.binkley_host_root;
  request.diagnostics = s.diagnostics;
  // The log of a run under a schedule would repeat the same lines in every
  // run: only DIAGNOSTICS names each file, one warning counts them.
  request.name_left_behind = s.diagnostics;
  request.move = move;
  request.stale_before_ns = s.stale_before_ns;
  TransferPlan plan = scan_outbound_tree(host, request);
  if (move) remove_leftovers(host, plan);
  // Taken under the lock, so no other run of this program changes what the
  // destinations were decided from.
  OutputListing listing;
  listing.take(host, s.output_host_dir);
  std::vector<StepDestination> destinations = decide_destinations(plan, listing);

  RunReport report(host, log, s.diagnostics, quiet, line.verbose);
  CopySettings copy;
  copy.output_shown = printable(s.output_dir);
  copy.output_host = s.output_host_dir;
  copy.diagnostics = s.diagnostics;
  copy.jobs = copy_jobs(host);
  copy.move = move;
  copy.binkley_root = s.binkley_root;
  std::unique_ptr<PathTranslation> translation;
  if (!s.translations.empty()) {
    // A translated path is absolute: a relative root is compared as the
    // directory the walk reads it from.
    std::string root_absolute = s.binkley_host_root;
    std::string cwd;
    if (!root_absolute.empty() && root_absolute[0] != '/' &&
        host.current_directory(cwd) == HostStatus::ok)
      root_absolute = cwd + "/" + root_absolute;
    translation = std::make_unique<PathTranslation>(host, s.translations, root_absolute);
    copy.translation = translation.get();
  }
  ClaimBook claims(move ? plan.steps().size() : 0);
  ClaimBook* book = move ? &claims : nullptr;
  CopyTotals totals = carry_out_plan(host, plan, destinations, copy, report, book);
  FinishPlaces places;
  places.root = root.get();
  places.root_shown = printable(s.binkley_root);
  places.root_host = s.binkley_host_root;
  places.output = out_dir.get();
  finish_run(host, plan, copy, places, book, report, totals);

  if (!s.diagnostics) {
    std::string left = left_behind_warning(plan.left_mail());
    if (!left.empty()) report.warning(left);
  }

  // A list that names no file the other mailer can open is mail it
  // cannot send: said after every message of the copies, a move's too.
  if (totals.unmapped_lists > 0)
    report.warning("WARNING: " + std::to_string(totals.unmapped_lists) +
                   " hold flow lists name files by a drive letter that no TRANSLATE line "
                   "maps, such as " + printable(totals.unmapped_first) + "\n");
  if (totals.missing_lists > 0)
    report.warning("WARNING: " + std::to_string(totals.missing_lists) +
                   " hold flow lists name files that do not exist, such as " +
                   printable(totals.missing_first) + "\n");

  // The lists handed over name their files where they stand: whoever
  // clears the old outbound must leave those until they are sent.
  if (totals.root_lists > 0)
    report.warning("WARNING: " + std::to_string(totals.root_lists) +
                   " hold flow lists name files under " + printable(s.binkley_root) +
                   "; leave those files in place until the other mailer has sent them\n");

  // Sixty blanks and a carriage return blank the status line, which only a
  // terminal shows; elsewhere they would only stand in the line.
  if (!quiet && host.out_is_terminal()) host.out(std::string(59, ' ') + " \r");
  std::string summary =
      std::to_string(totals.handed_over) + " of " + std::to_string(totals.met) +
      (move ? " hold flow files moved (" : " hold flow files handed over (") +
      std::to_string(totals.created) + " new, " + std::to_string(totals.merged) + " merged, " +
      std::to_string(totals.unchanged) + " already there)\n";
  if (!quiet) host.out(completion_message() + summary + "\n");
  // The status as the hand-over decides it, for the log: a log that then
  // cannot be closed is past telling its own status 7.
  int status = exit_status_of(totals.write_failures, totals.input_failures, totals.busy);
  bool log_failed = false;
  if (log.is_open()) {
    log.write_footer(summary, status);
    HostStatus closed = log.close();
    log_failed = closed != HostStatus::ok;
    if (log_failed)
      host.err("Error writing " + printable(s.log_path) + "\n" +
               detail_line(FailureCause(log.host_path(), closed)));
  }
  // Any hold flow file that was not handed over must show in the status.
  return status_of_failures(host, totals.write_failures, totals.input_failures, totals.busy,
                            log_failed, quiet);
}

}  // namespace

namespace {

int default_jobs(Host& host) {
  int n = host.processors();
  return n < 1 ? 1 : n > 8 ? 8 : n;
}

// A HOLDXFER_JOBS value as the number of threads, or 0 when it is not one.
// The workers wait on the one thread that names the copies: beyond a few
// dozen they add only memory and open files, and a mistyped 9999 must not
// start a thread for every flow file.
int jobs_from(const std::string& value) {
  int n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
    if (n > max_copy_jobs) return 0;
  }
  return n;
}

// Said on every invocation that shows the banner, so a value that is
// passed over is seen before any run depends on it.
void warn_of_unusable_jobs(Host& host) {
  std::string text = copy_jobs_warning(host);
  if (!text.empty()) host.err(text);
}

}  // namespace

int copy_jobs(Host& host) {
  int n = jobs_from(host.environment("HOLDXFER_JOBS"));
  return n >= 1 ? n : default_jobs(host);
}

std::string copy_jobs_warning(Host& host) {
  std::string value = host.environment("HOLDXFER_JOBS");
  if (value.empty() || jobs_from(value) >= 1) return std::string();
  return "WARNING: HOLDXFER_JOBS=" + value + " is not a number from 1 to " +
         std::to_string(max_copy_jobs) + "; using " + std::to_string(default_jobs(host)) +
         "\n";
}

int run_holdxfer(Host& host, int argc, char** argv) {
  // A flag's age under BUSYTIMEOUT is counted from here, however long the
  // walk takes.
  std::time_t started = host.now();
  RunLog log(host);
  // The configuration is read and the run, or the dry run, under way.
  bool run_started = false;
  try {
    CommandLine line = parse_command_line(argc, argv);
    if (line.action == CommandLine::Action::version) {
      host.out(banner_line());
      warn_of_unusable_jobs(host);
      return ExitSuccess;
    }
    if (!line.quiet) host.out(banner_line() + "\n");
    warn_of_unusable_jobs(host);
    if (line.action == CommandLine::Action::bad)
      return usage(host, ConfigFault{ExitBadArgument, std::string()});
    if (line.action == CommandLine::Action::help) {
      print_help(host);
      host.out(option_list());
      host.out(manual_pointer());
      return ExitSuccess;
    }
    RunSettings settings;
    ConfigFault fault = read_control_file(host, line.control_path, settings);
    if (!fault.none()) return usage(host, fault);
    if (settings.busy_timeout_hours > 0)
      settings.stale_before_ns =
          (static_cast<std::int64_t>(started) - settings.busy_timeout_hours * 3600) *
          1000000000;
    if (settings.log_given) {
      // The dry run only looks whether the run could open the log: its
      // status is the one the run would end with.
      std::string host_path;
      // An emptied LOGFILE names no file: what opening "" comes to.
      HostStatus st = settings.log_path.empty() ? HostStatus::from_errno(ENOENT)
                                                : host.resolve(settings.log_path, host_path);
      if (st == HostStatus::ok) st = line.dry_run ? host.can_append(host_path) : log.open(host_path);
      if (st != HostStatus::ok)
        return usage(host,
                     ConfigFault{ExitLogFileOpen, std::string(), host_path, describe(st)});
      if (!line.dry_run) {
        log.write_header();
        if (settings.diagnostics) {
          log.write_config_dump(settings.domains);
          log.write_translations(settings.translations);
        }
      }
    }
    if (line.dry_run) {
      run_started = true;
      CopyTotals t = dry_run(host, settings, line.move, line.quiet);
      return status_of_failures(host, t.write_failures, t.input_failures, t.busy, false,
                                line.quiet);
    }
    run_started = true;
    return convert(host, settings, log, line);
  } catch (const std::bad_alloc&) {
    host.err(run_started ? "malloc() failure :-(\n" : "malloc() failure! :-(\n");
    (void)log.flush();
    return ExitFatal;
  }
}
