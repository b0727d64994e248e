#include "run/control_file.h"

#include <algorithm>

#include "run/exit_status.h"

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

// A TRANSLATE line's from and to: the two tokens after the keyword, where
// a token beginning with ";" ends the line. Further tokens are passed over.
bool translate_value(const std::string& line, std::string& from, std::string& to) {
  std::string* out[2] = {&from, &to};
  std::size_t i = 0;
  for (int t = 0; t < 3; ++t) {
    while (i < line.size() && is_token_break(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_token_break(line[i])) ++i;
    if (i == start) return false;
    if (t == 0) continue;  // the keyword
    if (line[start] == ';') return false;
    out[t - 1]->assign(line, start, i - start);
  }
  return true;
}

// The line after its keyword, without the blanks at its ends, as a fault
// shows it.
std::string after_keyword(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && is_token_break(line[i])) ++i;
  while (i < line.size() && !is_token_break(line[i])) ++i;
  while (i < line.size() && is_token_break(line[i])) ++i;
  std::size_t end = line.size();
  while (end > i && is_token_break(line[end - 1])) --end;
  return line.substr(i, end - i);
}

bool names_drive(const std::string& path) {
  return path.size() >= 2 && ascii_lower(path[0]) != ascii_upper(path[0]) && path[1] == ':';
}

ConfigFault fault(int status, std::string detail = std::string()) {
  return ConfigFault{status, std::move(detail)};
}

// A LOGFILE whose every line had no usable value would leave the run
// without the log the sysop asked for, and without a word.
ConfigFault check_log_value(const KeywordLines& lines) {
  if (lines.usable || lines.last_line == 0) return ConfigFault();
  return fault(ExitControlFileData, "  " + printable(lines.last_keyword) + " on line " +
                                        std::to_string(lines.last_line) +
                                        " has no usable value");
}

// A compulsory keyword that gave no value: when it was written, only with
// values that cannot be used, the last such line is named, so that the
// sysop looks at that line and not for a missing one.
ConfigFault missing_keyword(const char* name, const KeywordLines& lines) {
  std::string detail = std::string("No '") + name + "' keyword";
  if (!lines.usable && lines.last_line > 0)
    detail += "\n  " + printable(lines.last_keyword) + " on line " +
              std::to_string(lines.last_line) + " has no usable value";
  return fault(ExitKeywordMissing, std::move(detail));
}

// A refused ADDRESS or AKA value, and the form that would be taken.
ConfigFault refused_address(const std::string& keyword, const std::string& value) {
  return fault(ExitControlFileData, "Invalid param in " + keyword + " keyword:- " + value +
                                        "\n  write zone\\domain or zone:net\\domain, as "
                                        "2\\fidonet");
}

// Drive letters reach the host only through the environment; say which
// variable is missing rather than failing on every file later.
ConfigFault check_drive(Host& host, const std::string& path) {
  if (!names_drive(path) || host.drive_mapped(path[0])) return ConfigFault();
  char letter = ascii_upper(path[0]);
  return fault(ExitKeywordPath, std::string("Drive ") + letter +
                                    ": is not mapped (set HOLDXFER_DRIVE_" + letter + ")");
}

// The keywords in the order a slip names them when two are as near.
constexpr std::string_view keywords[] = {"ADDRESS",     "AKA",     "OUTPUTDRIVE", "OUTPUTDIR",
                                         "BINKLEYPATH", "LOGFILE", "DIAGNOSTICS",
                                         "TRANSLATE",   "BUSYTIMEOUT"};
constexpr std::size_t longest_keyword = 11;
// Shorter keywords begin too many words of other programs' files.
constexpr std::size_t prefix_keyword = 7;

// BUSYTIMEOUT's hours: decimal digits for a number from 1 to ten years of
// hours, or 0 when the token is not one.
long busy_timeout_hours(const std::string& token) {
  if (token.empty()) return 0;
  long hours = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return 0;
    hours = hours * 10 + (c - '0');
    if (hours > max_busy_timeout_hours) return 0;
  }
  return hours;
}

bool same_letter(char a, char b) { return ascii_upper(a) == ascii_upper(b); }

bool only_letters(std::string_view token) {
  for (char c : token)
    if (ascii_lower(c) == ascii_upper(c)) return false;
  return true;
}

bool begins_with(std::string_view token, std::string_view keyword) {
  if (token.size() < keyword.size()) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i)
    if (!same_letter(token[i], keyword[i])) return false;
  return true;
}

// The edits that make keyword of token, letter case ignored: a character
// added, dropped or changed, or two neighbours swapped, none edited twice.
// Rows run along the keyword, so a token of any length takes little room.
std::size_t edits_between(std::string_view token, std::string_view keyword) {
  std::size_t rows[3][longest_keyword + 1];
  std::size_t* before = rows[0];  // two characters of token back
  std::size_t* last = rows[1];
  std::size_t* row = rows[2];
  const std::size_t m = keyword.size();
  for (std::size_t j = 0; j <= m; ++j) last[j] = j;
  for (std::size_t i = 1; i <= token.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= m; ++j) {
      std::size_t best = std::min(last[j] + 1, row[j - 1] + 1);
      best = std::min(best, last[j - 1] + (same_letter(token[i - 1], keyword[j - 1]) ? 0 : 1));
      if (i > 1 && j > 1 && same_letter(token[i - 1], keyword[j - 2]) &&
          same_letter(token[i - 2], keyword[j - 1]))
        best = std::min(best, before[j - 2] + 1);
      row[j] = best;
    }
    std::size_t* spare = before;
    before = last;
    last = row;
    row = spare;
  }
  return last[m];
}

}  // namespace

const char* near_miss_keyword(std::string_view token) {
  if (token.empty()) return nullptr;
  bool slip = false;
  bool letters = only_letters(token);
  for (std::string_view k : keywords) {
    if (token.size() == k.size() && begins_with(token, k)) return nullptr;
    if (k.size() >= prefix_keyword && token.size() > k.size() && begins_with(token, k))
      slip = true;
    // One edit changes the length by one at most.
    if (letters && token.size() + 1 >= k.size() && token.size() <= k.size() + 1 &&
        edits_between(token, k) == 1)
      slip = true;
  }
  if (!slip) return nullptr;
  const std::string_view* nearest = nullptr;
  std::size_t fewest = 0;
  for (const std::string_view& k : keywords) {
    std::size_t edits = edits_between(token, k);
    if (!nearest || edits < fewest) {
      nearest = &k;
      fewest = edits;
    }
  }
  return nearest->data();
}

ConfigFault read_control_lines(ByteSource& source, RunSettings& s) {
  // Unlike a hold flow list, a control file ends at a 0x1A, as the old
  // systems' editors wrote it.
  TextReader lines(&source, EndMark::ends_text);
  s.log_given = false;
  s.diagnostics = false;
  s.output_given = false;
  s.root_given = false;
  s.address_given = false;
  s.log_path.clear();
  s.log_lines = KeywordLines();
  s.busy_timeout_hours = 0;
  s.output_lines = KeywordLines();
  s.root_lines = KeywordLines();

  std::string line, keyword, value;
  // Every line counts, comments and blank lines too: the number is for
  // finding the line in an editor.
  for (long number = 1;; ++number) {
    bool got = false;
    // A control file that cannot be read to its end is as good as one
    // that cannot be opened.
    HostStatus st = lines.read_line(line, got);
    if (st != HostStatus::ok) {
      ConfigFault f = fault(ExitControlFileOpen);
      f.reason = describe(st);
      return f;
    }
    if (!got) break;
    // A NUL would end the value where the old systems' string functions
    // read it, cutting a path without a word.
    if (line.find('\0') != std::string::npos)
      return fault(ExitControlFileData, "NUL byte on line " + std::to_string(number));
    if (line[0] == ';') continue;
    bool has_value = false;
    split_line(line, keyword, value, has_value);
    bool usable = has_value && value[0] != ';';
    if (same_ignoring_case(keyword, "DIAGNOSTICS")) {
      s.diagnostics = true;
    } else if (same_ignoring_case(keyword, "LOGFILE")) {
      s.log_lines.saw(keyword, number, usable);
      s.log_path = usable ? value : std::string();
      if (usable) s.log_given = true;
    } else if (same_ignoring_case(keyword, "OUTPUTDRIVE")) {
      s.output_lines.saw(keyword, number, has_value && names_drive(value));
      if (has_value && names_drive(value)) {
        s.output_drive = value;
        s.output_dir = value + "\\plume\\mailer\\outbound_mail";
        s.output_given = true;
      } else {
        s.output_drive.clear();
      }
    } else if (same_ignoring_case(keyword, "OUTPUTDIR")) {
      // The directory itself, for a mailer whose outbound is not under
      // \plume\mailer on some drive; it takes OUTPUTDRIVE's place.
      s.output_lines.saw(keyword, number, usable);
      if (usable) {
        s.output_drive.clear();
        s.output_dir = value;
        s.output_given = true;
      }
    } else if (same_ignoring_case(keyword, "BINKLEYPATH")) {
      // A BINKLEYPATH without a usable value leaves none: an empty root
      // would walk nothing and still end in success.
      s.binkley_root = usable ? value : std::string();
      s.root_given = usable;
      s.root_lines.saw(keyword, number, usable);
    } else if (same_ignoring_case(keyword, "BUSYTIMEOUT")) {
      // A flag older than this is taken for one a crash left; a value that
      // is no such number must not quietly leave every flag standing.
      std::string token = usable ? value : std::string();
      s.busy_timeout_hours = busy_timeout_hours(token);
      if (s.busy_timeout_hours == 0)
        return fault(ExitControlFileData, "Invalid param in BUSYTIMEOUT keyword:- " + token);
    } else if (same_ignoring_case(keyword, "ADDRESS")) {
      if (!has_value) continue;
      if (s.domains.add_domain(value) == 0) return refused_address("ADDRESS", value);
      s.address_given = true;
    } else if (same_ignoring_case(keyword, "AKA")) {
      if (!has_value) continue;
      if (!s.address_given)
        return fault(ExitKeywordMissing, "ADDRESS keyword must preceed AKA keywords");
      if (s.domains.add_domain(value) == 0) return refused_address("AKA", value);
    } else if (same_ignoring_case(keyword, "TRANSLATE")) {
      std::string from, to;
      if (!translate_value(line, from, to))
        return fault(ExitControlFileData,
                     "Invalid param in TRANSLATE keyword:- " + after_keyword(line));
      s.translations.add(std::move(from), std::move(to));
    } else if (const char* meant = near_miss_keyword(keyword)) {
      return fault(ExitControlFileData, "Unknown keyword " + keyword + " on line " +
                                            std::to_string(number) + " (did you mean " +
                                            meant + "?)");
    }
  }
  return ConfigFault();
}

ConfigFault check_control_settings(Host& host, RunSettings& s) {
  if (!s.address_given) return fault(ExitKeywordMissing);
  if (!s.output_given) return missing_keyword("OUTPUTDRIVE", s.output_lines);
  if (!s.root_given) return missing_keyword("BINKLEYPATH", s.root_lines);
  ConfigFault log_value = check_log_value(s.log_lines);
  if (!log_value.none()) return log_value;
  if (s.diagnostics && !s.log_given)
    return fault(ExitControlFileData, "User requested Diagnostics but with NO log file");
  for (const std::string* path : {&s.output_dir, &s.binkley_root}) {
    ConfigFault f = check_drive(host, *path);
    if (!f.none()) return f;
  }
  if (s.log_given) {
    ConfigFault f = check_drive(host, s.log_path);
    if (!f.none()) return f;
  }
  // Only an unmapped drive makes resolving fail, and that was checked.
  if (host.resolve(s.output_dir, s.output_host_dir) != HostStatus::ok ||
      host.resolve(s.binkley_root, s.binkley_host_root) != HostStatus::ok)
    return fault(ExitKeywordPath);
  return ConfigFault();
}

ConfigFault read_control_file(Host& host, const std::string& path, RunSettings& s) {
  // The path is used as given: upper-casing it only ever suited a file
  // system blind to case, and the host matches case itself.
  s.control_path = path;
  std::string host_path;
  std::unique_ptr<ByteSource> source;
  if (host.resolve(path, host_path) != HostStatus::ok) {
    // Only a drive without a mapping has no host path.
    ConfigFault f = fault(ExitControlFileOpen);
    f.failed_path = path;
    f.reason = check_drive(host, path).detail;
    if (f.reason.empty()) f.reason = describe(HostStatus::not_found);
    return f;
  }
  HostStatus st = host.open_read(host_path, source);
  if (st != HostStatus::ok) {
    ConfigFault f = fault(ExitControlFileOpen);
    f.failed_path = host_path;
    f.reason = describe(st);
    return f;
  }
  ConfigFault f = read_control_lines(*source, s);
  if (f.status == ExitControlFileOpen) f.failed_path = host_path;
  if (!f.none()) return f;
  return check_control_settings(host, s);
}
