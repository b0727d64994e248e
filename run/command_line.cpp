#include "run/command_line.h"

#include <cstring>

namespace {

// The options a run takes before its control file. A new option is a line
// here: the parser and the help's list both read this table.
struct OptionSpec {
  const char* short_name;
  const char* long_name;
  bool CommandLine::*flag;
  const char* help;
};

constexpr OptionSpec run_options[] = {
    {"-n", "--dry-run", &CommandLine::dry_run, "show what a run would do, and do nothing"},
    {"-m", "--move", &CommandLine::move, "move the hold flow files rather than copy them"},
    {"-q", "--quiet", &CommandLine::quiet, "print no banner, status line or summary"},
    {"-v", "--verbose", &CommandLine::verbose, "print a line for each hold flow file handed over"},
};

bool asks_for_help(const std::string& a) {
  return a == "--help" || a == "-h" || a == "-?" || a == "/?";
}

const OptionSpec* find_option(const std::string& a) {
  for (const OptionSpec& o : run_options)
    if (a == o.short_name || a == o.long_name) return &o;
  return nullptr;
}

// The list's second column starts here, so the names line up.
constexpr std::size_t help_column = 18;

std::string list_line(const std::string& names, const char* help) {
  std::string line = "  " + names;
  line.append(line.size() < help_column ? help_column - line.size() : 1, ' ');
  return line + help + "\n";
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine line;
  if (argc == 2 && asks_for_help(argv[1])) {
    line.action = CommandLine::Action::help;
    return line;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    line.action = CommandLine::Action::version;
    return line;
  }
  // A bad argument ends nothing here: a -q after it, before "--" or the
  // control file, still keeps the banner off a schedule's mail.
  bool options_ended = false;
  bool control_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (control_given) {
      line.action = CommandLine::Action::bad;
      break;
    }
    // "-" alone is a name, as it is to most programs that take files.
    if (!options_ended && a.size() > 1 && a[0] == '-') {
      if (a == "--") {
        options_ended = true;
        continue;
      }
      const OptionSpec* o = find_option(a);
      if (!o || line.*(o->flag))
        line.action = CommandLine::Action::bad;
      else
        line.*(o->flag) = true;
      continue;
    }
    line.control_path = a;
    control_given = true;
  }
  return line;
}

std::string option_list() {
  std::string list = "Options, each at most once and before [ctlfile]:\n";
  for (const OptionSpec& o : run_options)
    list += list_line(std::string(o.short_name) + ", " + o.long_name, o.help);
  list += list_line("--", "end the options: [ctlfile] may then begin with \"-\"");
  list += "On its own:\n";
  list += list_line("--help", "print this text (also -h, -? or /?)");
  list += list_line("--version", "print the name, version and rights notice");
  return list + "\n";
}

std::string manual_pointer() {
  return "See holdxfer(1) for the command and holdxfer.ctl(5) for the control file.\n";
}
