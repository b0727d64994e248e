// The operating system as the program sees it: console, clock, path mapping,
// text files, directory listings and output files that appear only when complete.
// Abstract so the conversion can be tested without a disk; PosixHost
// (posix_host.h) is the real implementation.
#ifndef HOLDXFER_HOST_HOST_H
#define HOLDXFER_HOST_HOST_H

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class HostStatus { ok, not_found, other_error };

// A file read as raw bytes; got == 0 with ok means end of file.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual HostStatus read(char* buf, std::size_t cap, std::size_t& got) = 0;
};

// A file written as raw bytes. close() counts as a write: it reports what the
// system could not store.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual HostStatus write(const char* data, std::size_t len) = 0;
  virtual HostStatus close() = 0;
};

// A new file in a directory that no other program can see under any name
// until publish() gives it its final name, replacing whatever stood there
// (a symbolic link included, never written through). Destroyed unpublished,
// it leaves nothing behind.
class OutputFile : public ByteSink {
 public:
  virtual HostStatus publish(const std::string& name) = 0;
};

struct DirEntry {
  std::string name;
  bool is_dir;  // symbolic links are followed
};

class Host {
 public:
  virtual ~Host() = default;

  virtual void out(std::string_view text) = 0;  // standard output
  // Standard error, after what standard output holds so far.
  virtual void err(std::string_view text) = 0;
  virtual bool out_is_terminal() = 0;
  virtual void flush_out() = 0;

  virtual std::time_t now() = 0;
  // Milliseconds from an arbitrary start, never going back.
  virtual long long monotonic_ms() = 0;
  virtual void local_time(std::time_t t, std::tm& tm) = 0;

  // Whether the drive letter X of "X:" has a host directory.
  virtual bool drive_mapped(char letter) = 0;
  // Turns a path in the control file's form (drive letter, backslashes,
  // any letter case) into a host path. Files the program creates are named
  // inside a directory resolved this way, so their names keep their spelling.
  virtual HostStatus resolve(const std::string& path, std::string& host_path) = 0;

  virtual HostStatus open_read(const std::string& host_path,
                               std::unique_ptr<ByteSource>& file) = 0;
  virtual HostStatus open_append(const std::string& host_path,
                                 std::unique_ptr<ByteSink>& file) = 0;
  virtual HostStatus create_output(const std::string& host_dir,
                                   std::unique_ptr<OutputFile>& file) = 0;
  // Every entry, "." and ".." included, sorted by ASCII-lower-cased name,
  // then by the name itself.
  virtual HostStatus list_dir(const std::string& host_path,
                              std::vector<DirEntry>& entries) = 0;
};

// Sort order of listings and of case-blind name matching.
bool listing_before(const std::string& a, const std::string& b);
bool same_ignoring_case(std::string_view a, std::string_view b);
char ascii_lower(char c);

#endif
