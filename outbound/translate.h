// TRANSLATE lines: a list names its files as the old system reached them
// ("C:\BT\OUTBOUND\0000069D.TU6"); the list handed over names them as the
// other mailer reaches them. A line's file text (less its first character
// when that is one of "#^~-!@") that begins with a line's from, ASCII case
// ignored and "\" and "/" alike, up to a separator or the text's end, is
// written as that line's to, one separator, and the rest of the text less
// the separators at its start. A to that begins with "/" is a path of this
// host: the rest is written with "/", its components as the host finds a
// control file's (name_lookup.h) as far as they exist. Any other to is for
// a mailer on another system, and to and the rest are written as they are.
#ifndef HOLDXFER_OUTBOUND_TRANSLATE_H
#define HOLDXFER_OUTBOUND_TRANSLATE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "outbound/name_lookup.h"

struct TranslateLine {
  std::string from, to;  // as the control file writes them
};

// The TRANSLATE lines of the control file, in file order.
class TranslateTable {
 public:
  void add(std::string from, std::string to);
  bool empty() const { return lines_.empty(); }
  const std::vector<TranslateLine>& lines() const { return lines_; }
  // The line whose from begins text, the longest from first and then the
  // earlier line, or nullptr; rest is where the rest of the text begins.
  const TranslateLine* match(std::string_view text, std::size_t& rest) const;

 private:
  std::vector<TranslateLine> lines_;
  std::vector<std::size_t> longest_first_;  // indexes into lines_
};

// What the lines of one list came to, for the warnings after the copies.
struct ListPaths {
  // A line names a file by a drive letter that no from matched: the first
  // such file text.
  bool unmapped_drive = false;
  std::string unmapped_text;
  // A line a to of this host mapped names no file here: the first such
  // path, as written.
  bool missing_file = false;
  std::string missing_text;
  // A translated path lies under the Binkley root's host directory.
  bool under_root = false;
};

// What the run's copies share: the table, the names found so far, and the
// Binkley root as the walk finds it. Made by the run's thread before the
// copier starts; the workers only read it and look names up through it.
class PathTranslation {
 public:
  // root_host: BINKLEYPATH's host directory.
  PathTranslation(Host& host, const TranslateTable& table, const std::string& root_host);
  PathTranslation(const PathTranslation&) = delete;
  PathTranslation& operator=(const PathTranslation&) = delete;

  const TranslateTable& table() const { return table_; }
  NameLookup& names() { return names_; }
  Host& host() { return host_; }
  // Whether path, repeated "/" read as one, lies under the root.
  bool under_root(std::string_view path) const;

 private:
  Host& host_;
  const TranslateTable& table_;
  NameLookup names_;
  std::string root_;  // "/" collapsed, no "/" at its end; empty: not absolute
};

// Translates the lines of one list after another on one thread: each
// StepCopier has its own.
class LineTranslator {
 public:
  explicit LineTranslator(PathTranslation& shared) : shared_(shared) {}
  // A new list: none of its lines seen yet.
  void reset() { paths_ = ListPaths(); }
  // Appends to out the file text as the list handed over writes it.
  void translate(std::string_view text, std::string& out);
  const ListPaths& paths() const { return paths_; }

 private:
  // Appends rest with its components found under to; says whether the
  // path written names a file: 1 yes, 0 no, -1 not known without a look.
  int find_rest(const std::string& to, std::string_view rest, std::string& out);

  PathTranslation& shared_;
  ListPaths paths_;
  std::string dir_;  // find_rest's directory, its room kept from line to line
};

#endif
