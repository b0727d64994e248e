// Path resolution: a path in the control file's form becomes a host path,
// through the drive variables and, where the exact spelling is absent, a
// case-blind match against each directory's listing.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/posix_host.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string drive_directory(char letter) {
  std::string var = "HOLDXFER_DRIVE_";
  var += ascii_upper(letter);
  const char* dir = std::getenv(var.c_str());
  return dir ? std::string(dir) : std::string();
}

HostStatus PosixHost::resolve(const std::string& path, std::string& host_path) {
  host_path.clear();
  if (path.empty()) return HostStatus::ok;
  std::size_t i = 0;
  std::string cur;
  bool ascii_letter = ascii_lower(path[0]) != ascii_upper(path[0]);
  if (path.size() >= 2 && ascii_letter && path[1] == ':') {
    cur = drive_directory(path[0]);
    if (cur.empty()) return HostStatus::not_found;
    i = 2;
  } else if (is_separator(path[0])) {
    cur = "/";
  }
  std::vector<std::string> parts;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    std::size_t start = i;
    while (i < path.size() && !is_separator(path[i])) ++i;
    if (i > start) parts.emplace_back(path, start, i - start);
  }
  bool matching = true;
  DirListing entries;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    std::string exact = join_host_path(cur, parts[k]);
    struct stat st;
    if (!matching || ::lstat(exact.c_str(), &st) == 0 || errno != ENOENT) {
      cur = exact;
      continue;
    }
    std::string found;
    if (list_dir(cur.empty() ? "." : cur, entries) == HostStatus::ok) {
      for (std::size_t e = 0; e < entries.size(); ++e)
        if (same_ignoring_case(entries[e].name, parts[k])) {
          found = entries[e].name;
          break;
        }
    }
    if (found.empty()) {
      // Nothing further down can exist; the rest keeps its spelling.
      matching = false;
      cur = exact;
    } else {
      cur = join_host_path(cur, found);
    }
  }
  host_path = cur.empty() ? "." : cur;
  return HostStatus::ok;
}
