// The real host on Linux and other POSIX systems. A drive "X:" maps to the
// directory in HOLDXFER_DRIVE_X, both "\" and "/" separate components, and
// each component is matched ignoring case when its exact spelling is absent.
// Its methods live by what they do: posix_paths.cpp (resolve),
// posix_listing.cpp (list_dir, modification_time and the dry run's looks),
// posix_streams.cpp (console and plain files), posix_publish.cpp
// (create_output and the output directory's entries), posix_output_dir.cpp
// (open_output_dir), posix_move.cpp (the tree's lock, flags, claims), and
// posix_host.cpp the rest.
#ifndef HOLDXFER_HOST_POSIX_HOST_H
#define HOLDXFER_HOST_POSIX_HOST_H

#include <atomic>
#include <mutex>
#include <string>

#include "host/host.h"

struct stat;

// Run as root, the threads hold the directories they work in open
// (posix_trust.cpp); those belong to one host, and a new one forgets them.
void forget_trusted_dirs();

class PosixHost : public Host {
 public:
  // Without unnamed files every copy goes through a temporary name, as it
  // does on file systems that refuse them.
  explicit PosixHost(bool unnamed_files = true) : unnamed_files_(unnamed_files) {
    forget_trusted_dirs();
  }
  ~PosixHost() override;
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  void out(std::string_view text) override;
  void err(std::string_view text) override;
  bool out_is_terminal() override;
  void flush_out() override;

  std::time_t now() override;
  long long monotonic_ms() override;
  void local_time(std::time_t t, std::tm& tm) override;

  std::string environment(const std::string& name) override;
  int processors() override;
  int descriptor_limit() override;
  HostStatus current_directory(std::string& dir) override;

  bool drive_mapped(char letter) override;
  HostStatus resolve(const std::string& path, std::string& host_path) override;

  HostStatus open_read(const std::string& host_path,
                       std::unique_ptr<ByteSource>& file) override;
  HostStatus open_regular(const std::string& host_path,
                          std::unique_ptr<ByteSource>& file) override;
  HostStatus open_append(const std::string& host_path,
                         std::unique_ptr<ByteSink>& file) override;
  HostStatus create_output(const std::string& host_dir,
                           std::unique_ptr<OutputFile>& file) override;
  HostStatus open_output_dir(const std::string& host_dir,
                             std::unique_ptr<OutputDir>& dir) override;
  HostStatus output_entry_type(const std::string& host_dir, const std::string& name,
                               EntryType& type) override;
  HostStatus open_output_entry(const std::string& host_dir, const std::string& name,
                               std::unique_ptr<ByteSource>& file, FileAttributes& attributes,
                               EntryStamp& stamp) override;
  HostStatus output_entry_stamp(const std::string& host_dir, const std::string& name,
                                EntryStamp& stamp) override;
  HostStatus list_dir(const std::string& host_path, DirListing& entries) override;
  HostStatus modification_time(const std::string& host_path, std::time_t& mtime) override;
  HostStatus file_type(const std::string& host_path, EntryType& type) override;
  HostStatus list_named_dir(const std::string& host_path, DirListing& entries) override;
  HostStatus named_type(const std::string& host_path, EntryType& type) override;
  HostStatus can_append(const std::string& host_path) override;
  HostStatus can_create_in(const std::string& host_dir) override;
  HostStatus open_tree_root(const std::string& host_dir, std::unique_ptr<TreeRoot>& root) override;
  HostStatus make_flag(const std::string& host_dir, const std::string& name,
                       std::string_view text) override;
  HostStatus entry_type(const std::string& host_path, EntryType& type) override;
  HostStatus flag_stamp(const std::string& host_path, EntryStamp& stamp) override;
  HostStatus rename_no_replace(const std::string& from, const std::string& to) override;
  HostStatus remove_file(const std::string& host_path) override;
  HostStatus read_small(const std::string& host_path, std::string& text,
                        std::size_t max) override;
  long process_id() override;
  std::string node_name() override;
  bool process_alive(long pid) override;
  std::time_t boot_time() override;
  HostStatus changed_at(const std::string& host_path, FileState& state) override;

 private:
  // Run as root, the owner and group a new copy is given: its directory's.
  struct CopyOwner {
    HostStatus status;    // of reading the directory's
    bool change = false;  // a new file would not have them anyway
    unsigned user = 0, group = 0;
  };
  // The output directory's descriptor (AT_FDCWD: use its path), and
  // whether the caller is to close it.
  HostStatus output_dir_fd(const std::string& host_dir, int& fd, bool& owned);
  // The output directory's entry name as it stands (a link not followed).
  HostStatus lstat_output_entry(const std::string& host_dir, const std::string& name,
                                struct stat& st);
  static CopyOwner read_copy_owner(int dir, const std::string& host_dir);
  HostStatus give_copy_owner(int fd, int dir, const std::string& host_dir, bool owned);

  // Cleared for good by the first create_output, on whichever worker
  // thread, that finds the file system refusing unnamed files; the others
  // read it at the same time.
  std::atomic<bool> unnamed_files_;
  // The first directory copies were created in, opened once; set under the
  // mutex, read without it once the descriptor is published. Worker threads
  // share it through create_output; the destructor closes it, once they
  // are gone.
  std::mutex output_dir_mu_;
  std::string output_dir_;
  CopyOwner output_owner_;  // of output_dir_, run as root; set with it
  std::atomic<int> output_dir_fd_{-1};
};

// The host directory of drive letter X, or empty when it has none.
std::string drive_directory(char letter);

// Opens /dev/null on standard input, output or error where one is closed,
// so that no file the program opens takes their place.
void ensure_standard_streams();

// A console whose reader is gone (a pipe into a command that ended) makes
// writes to it fail instead of ending the process: the run carries on,
// and its status says what was handed over.
void ignore_broken_pipes();

#endif
