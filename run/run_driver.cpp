#include "run/run_driver.h"

#include <new>
#include <string>

#include "outbound/outbound_scan.h"
#include "run/exit_status.h"
#include "run/run_settings.h"

namespace {

std::string banner_line() {
  return std::string(program_name) + " (v" + version_text + ") " +
         rights_notice + "\n";
}

void print_banner(Host& host) { host.out(banner_line() + "\n"); }

bool asks_for_help(const char* arg) {
  std::string a = arg;
  return a == "--help" || a == "-h" || a == "-?" || a == "/?";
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

std::string completion_message() {
  return std::string("Operation complete. Thank you for using ") +
         program_name + ".\n";
}

}  // namespace

void usage_exit(Host& host, int status) {
  host.out("\n");
  if (const char* message = exit_status_message(status)) host.out(message);
  print_help(host);
  exit_process(status);
}

int run_holdxfer(Host& host, int argc, char** argv) {
  RunContext run(host);
  bool walking = false;
  try {
    if (argc == 2 && std::string(argv[1]) == "--version") {
      host.out(banner_line());
      return ExitSuccess;
    }
    print_banner(host);
    if (argc > 2) usage_exit(host, ExitBadArgument);
    if (argc == 2 && asks_for_help(argv[1])) {
      print_help(host);
      return ExitSuccess;
    }
    read_control_file(run, argc, argv);

    walking = true;
    run.progress.enable(host.out_is_terminal());
    ScanResult scan = scan_outbound_root(run);
    walking = false;

    // Sixty blanks and a carriage return blank the console line, the status
    // line included.
    host.out(std::string(59, ' ') + " \r");
    host.out(completion_message() + "\n");
    bool log_failed = false;
    if (run.settings.log) {
      write_log_footer(run);
      log_failed = run.settings.log->close() != HostStatus::ok;
      if (log_failed) host.err("Error writing " + run.settings.log_path + "\n");
    }
    // A batch job removes the old outbound on status 0: any flow file that
    // was not copied must show in the status.
    if (scan.write_failures > 0) {
      host.err("Unable to write the output files.\n");
      return ExitOutputFiles;
    }
    if (scan.read_failures > 0) {
      host.err("Unable to read the input files.\n");
      return ExitInputFiles;
    }
    if (log_failed) {
      host.err("Unable to write the log file.\n");
      return ExitLogFileOpen;
    }
    return ExitSuccess;
  } catch (const std::bad_alloc&) {
    host.err(walking ? "malloc() failure :-(\n" : "malloc() failure! :-(\n");
    if (run.settings.log) (void)run.settings.log->flush();
    return ExitFatal;
  }
}
