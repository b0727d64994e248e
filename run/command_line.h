// The command line: the options that stand before the control file, and
// the arguments taken only on their own (help, version).
#ifndef HOLDXFER_RUN_COMMAND_LINE_H
#define HOLDXFER_RUN_COMMAND_LINE_H

#include <string>

struct CommandLine {
  // bad: an unknown or repeated option, or an argument after the control
  // file; the run prints the help text and ends with status 1.
  enum class Action { run, help, version, bad };
  Action action = Action::run;
  bool dry_run = false;
  bool move = false;
  // No banner, status line, completion message or summary on standard
  // output: what a schedule's run prints there is worth reading. Set by a
  // -q before "--" or the control file, also on a bad command line.
  bool quiet = false;
  // Each hold flow file handed over also gets a line on standard output.
  bool verbose = false;
  std::string control_path = "HOLDXFER.CTL";
};

// argv[0] is the program's name and is passed over.
CommandLine parse_command_line(int argc, const char* const* argv);

// What --help prints after the help text: the options, one a line.
std::string option_list();

// --help's last line, after the options: where the whole story is. Not
// printed with the help text that follows a fault.
std::string manual_pointer();

#endif
