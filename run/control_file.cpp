#include <string>
#include <vector>

#include "run/exit_status.h"
#include "run/run_driver.h"
#include "run/run_settings.h"

namespace {

bool is_token_break(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The first two tokens of a line; further tokens are of no interest.
void split_line(const std::string& line, std::string& keyword,
                std::string& value, bool& has_value) {
  std::size_t i = 0;
  std::string* out[2] = {&keyword, &value};
  keyword.clear();
  value.clear();
  has_value = false;
  for (int t = 0; t < 2; ++t) {
    while (i < line.size() && is_token_break(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_token_break(line[i])) ++i;
    if (i == start) return;
    out[t]->assign(line, start, i - start);
    if (t == 1) has_value = true;
  }
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool names_drive(const std::string& path) {
  return path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':';
}

[[noreturn]] void fault(RunContext& run, const std::string& detail, int status) {
  run.host.out(detail);
  usage_exit(run.host, status);
}

void check_drive(RunContext& run, const std::string& path) {
  if (!names_drive(path) || run.host.drive_mapped(path[0])) return;
  char letter = path[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  fault(run,
        std::string("Drive ") + letter + ": is not mapped (set HOLDXFER_DRIVE_" +
            letter + ")",
        ExitKeywordPath);
}

void take_address(RunContext& run, const std::string& keyword_name,
                  const std::string& value) {
  if (run.domains.add_domain(value) == 0)
    fault(run, "Invalid param in " + keyword_name + " keyword:- " + value,
          ExitControlFileData);
}

}  // namespace

void read_control_lines(RunContext& run, TextReader& lines) {
  RunSettings& s = run.settings;
  s.log_given = false;
  s.diagnostics = false;
  s.output_given = false;
  s.root_given = false;
  s.address_given = false;
  s.log_path.clear();

  std::string line, keyword, value;
  for (;;) {
    bool got = false;
    if (lines.read_line(line, got) != HostStatus::ok) {
      // A control file that cannot be read to its end is as good as one
      // that cannot be opened.
      usage_exit(run.host, ExitControlFileOpen);
    }
    if (!got) break;
    if (line[0] == ';') continue;
    bool has_value = false;
    split_line(line, keyword, value, has_value);
    bool usable = has_value && value[0] != ';';
    if (same_ignoring_case(keyword, "DIAGNOSTICS")) {
      s.diagnostics = true;
    } else if (same_ignoring_case(keyword, "LOGFILE")) {
      s.log_path = usable ? value : std::string();
      if (usable) s.log_given = true;
    } else if (same_ignoring_case(keyword, "OUTPUTDRIVE")) {
      if (has_value && names_drive(value)) {
        s.output_drive = value;
        s.output_dir = value + "\\plume\\mailer\\outbound_mail";
        s.output_given = true;
      } else {
        s.output_drive.clear();
      }
    } else if (same_ignoring_case(keyword, "BINKLEYPATH")) {
      s.binkley_root = usable ? value : std::string();
      if (usable) s.root_given = true;
    } else if (same_ignoring_case(keyword, "ADDRESS")) {
      if (!has_value) continue;
      take_address(run, "ADDRESS", value);
      s.address_given = true;
    } else if (same_ignoring_case(keyword, "AKA")) {
      if (!has_value) continue;
      if (!s.address_given)
        fault(run, "ADDRESS keyword must preceed AKA keywords",
              ExitKeywordMissing);
      take_address(run, "AKA", value);
    }
  }
}

void check_control_settings(RunContext& run) {
  RunSettings& s = run.settings;
  if (!s.address_given) usage_exit(run.host, ExitKeywordMissing);
  if (!s.output_given) fault(run, "No 'OUTPUTDRIVE' keyword", ExitKeywordMissing);
  if (!s.root_given) fault(run, "No 'BINKLEYPATH' keyword", ExitKeywordMissing);
  if (s.diagnostics && !s.log_given)
    fault(run, "User requested Diagnostics but with NO log file",
          ExitControlFileData);
  // Drive letters reach the host only through the environment; say which
  // variable is missing rather than failing on every file later.
  check_drive(run, s.output_dir);
  check_drive(run, s.binkley_root);
  if (s.log_given) check_drive(run, s.log_path);
}

void open_run_log(RunContext& run) {
  RunSettings& s = run.settings;
  if (!s.log_given) return;
  std::string host_path;
  std::unique_ptr<ByteSink> sink;
  if (s.log_path.empty() ||
      run.host.resolve(s.log_path, host_path) != HostStatus::ok ||
      run.host.open_append(host_path, sink) != HostStatus::ok)
    usage_exit(run.host, ExitLogFileOpen);
  s.log = std::make_unique<TextWriter>(std::move(sink));
  write_log_header(run);
  if (s.diagnostics) write_config_dump(run);
}

void read_control_file(RunContext& run, int argc, char** argv) {
  RunSettings& s = run.settings;
  // The path is used as given: upper-casing it only ever suited a file
  // system blind to case, and the host matches case itself.
  s.control_path = argc == 2 ? argv[1] : "HOLDXFER.CTL";
  std::string host_path;
  std::unique_ptr<ByteSource> source;
  if (run.host.resolve(s.control_path, host_path) != HostStatus::ok ||
      run.host.open_read(host_path, source) != HostStatus::ok)
    usage_exit(run.host, ExitControlFileOpen);
  {
    TextReader lines(std::move(source));
    read_control_lines(run, lines);
  }
  check_control_settings(run);
  if (run.host.resolve(s.output_dir, s.output_host_dir) != HostStatus::ok ||
      run.host.resolve(s.binkley_root, s.binkley_host_root) !=
          HostStatus::ok) {
    // Only an unmapped drive makes resolving fail, and that was checked.
    usage_exit(run.host, ExitKeywordPath);
  }
  open_run_log(run);
}
