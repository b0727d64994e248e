// An in-memory host for unit tests: files and directories in maps, the
// console captured, a settable clock, logs of what was opened and
// published, and per-path faults to inject.
#ifndef HOLDXFER_TESTS_FAKE_HOST_H
#define HOLDXFER_TESTS_FAKE_HOST_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

// Thrown by the test exit routine in place of ending the process.
struct ExitCalled {
  int status;
};
// Installs an exit routine that throws ExitCalled; the destructor restores
// the real one.
struct ExitTrap {
  ExitTrap();
  ~ExitTrap();
};

class FakeHost : public Host {
 public:
  // Host paths are the control-file paths with "/" for "\" and a drive
  // "X:" turned into "/X"; letter case is kept.
  std::map<std::string, std::string> files;
  std::set<std::string> dirs;
  std::set<char> drives{'C', 'D'};
  std::string out_text, err_text;
  std::time_t clock = 0;
  int local_time_calls = 0;

  std::set<std::string> fail_open;               // open_read fails
  std::map<std::string, std::size_t> fail_read;  // read fails after N bytes
  std::map<std::string, std::size_t> fail_write; // dir: writes fail after N bytes
  std::set<std::string> fail_publish;            // final names refused
  std::vector<std::string> opened, published;
  int outputs_open = 0;  // created and not yet published or dropped

  void add_file(const std::string& path, const std::string& data);

  void out(std::string_view text) override { out_text.append(text); }
  void err(std::string_view text) override { err_text.append(text); }
  bool terminal = false;
  bool out_is_terminal() override { return terminal; }
  void flush_out() override {}
  std::time_t now() override { return clock; }
  long long monotonic_ms() override { return clock * 1000; }
  void local_time(std::time_t t, std::tm& tm) override;
  bool drive_mapped(char letter) override;
  HostStatus resolve(const std::string& path, std::string& host_path) override;
  HostStatus open_read(const std::string& host_path,
                       std::unique_ptr<ByteSource>& file) override;
  HostStatus open_append(const std::string& host_path,
                         std::unique_ptr<ByteSink>& file) override;
  HostStatus create_output(const std::string& host_dir,
                           std::unique_ptr<OutputFile>& file) override;
  HostStatus list_dir(const std::string& host_path,
                      std::vector<DirEntry>& entries) override;
};

#endif
