// Finds the components of a translated path on this host as a control
// file's path is found: the exact name, else the first name in sorted order
// that matches it with ASCII case ignored. Each directory is listed once a
// run and kept, so that a hundred thousand lists naming files in a few
// hundred directories list those few hundred, not one directory per line.
#ifndef HOLDXFER_OUTBOUND_NAME_LOOKUP_H
#define HOLDXFER_OUTBOUND_NAME_LOOKUP_H

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/host.h"

class NameLookup {
 public:
  explicit NameLookup(Host& host) : host_(host) {}
  NameLookup(const NameLookup&) = delete;
  NameLookup& operator=(const NameLookup&) = delete;

  struct Found {
    // found: the directory holds the name or one in another case; absent:
    // it holds neither; unlisted: it could not be listed (listing says why).
    enum Kind : unsigned char { found, absent, unlisted };
    Kind kind = absent;
    std::string name;      // found: the name as it stands there
    bool is_dir = false;   // found: it leads to a directory, links followed
    bool is_link = false;  // found: it is a symbolic link itself
    HostStatus listing;
  };
  // Looks name up in the host directory dir. Any thread.
  Found find(const std::string& dir, std::string_view name);

 private:
  struct Dir {
    HostStatus status;
    DirListing entries;
  };

  Host& host_;
  // The copier's workers look names up at once: mu_ guards dirs_, and a
  // Dir, once listed, is never changed or removed.
  std::mutex mu_;
  std::unordered_map<std::string, std::unique_ptr<Dir>> dirs_;
};

#endif
