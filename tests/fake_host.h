// An in-memory host for unit tests: files and directories in maps, the
// console captured, a settable clock, logs of what was opened, listed and
// published, and per-path faults to inject. Safe to use from the copier's
// threads and the move's helpers: every call that reads or changes what
// another thread may change takes the one lock (the settings a test makes
// before the run are only read), and an output file or a source keeps its
// bytes to itself, used by one thread at a time. It holds the callers to the
// thread rules of host.h and files.h: the thread that made it is the run's
// thread, and an output file is used by the thread that created it until
// the run's thread takes it over.
#ifndef HOLDXFER_TESTS_FAKE_HOST_H
#define HOLDXFER_TESTS_FAKE_HOST_H

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"

class FakeHost : public Host {
 public:
  // Host paths are the control-file paths with "/" for "\" and a drive
  // "X:" turned into "/X"; letter case is kept.
  std::map<std::string, std::string> files;
  std::set<std::string> dirs;
  // Entries that are not regular files: a link, a FIFO, a device.
  std::map<std::string, EntryType> special;
  std::set<char> drives{'C', 'D'};
  std::map<std::string, std::string> env;
  int cpus = 4;
  int descriptors = 1024;
  std::string cwd = "/home/sysop";  // what a relative host path is read from
  std::string out_text, err_text;
  std::time_t clock = 0;
  int local_time_calls = 0;
  bool terminal = false;

  // Injected failures carry the error number the system would give: EACCES
  // for opens and listings, EIO for reads and the flush, ENOSPC for writes.
  std::set<std::string> fail_open;               // open fails
  std::map<std::string, std::size_t> fail_read;  // read fails after N bytes
  std::map<std::string, std::size_t> fail_write; // dir: writes fail after N bytes
  std::set<std::string> fail_publish;            // final names refused
  // Naming a copy takes this long, so that the copies run ahead of it.
  int publish_pause_us = 0;
  // Another program makes the entry (a regular file with the given text, a
  // link or a directory) the moment its name is first published.
  struct Appearing {
    EntryType type;
    std::string text;
  };
  std::map<std::string, Appearing> appear_at_publish;
  // A writer that ignores the busy flags: appends text to a file (and
  // moves its time on) when an output file is named (output path -> file,
  // text), or at every flush of the output directory (file -> text).
  std::map<std::string, std::pair<std::string, std::string>> append_at_naming;
  std::map<std::string, std::string> append_at_sync;
  // A tosser at work while a list is read (list path -> what it does):
  // once the list has been read to its end, it appends text to a file,
  // made if absent, and moves the file's time on a minute (its busy flag,
  // or the list itself), or removes the file.
  struct Writing {
    std::string file;
    std::string text;
    bool removes = false;
  };
  std::map<std::string, Writing> write_at_end_of_read;
  // The other mailer rewriting a list between a merge's read and its
  // rename (output path -> how): at a look at the name, after skip looks
  // left alone, it writes the list anew (a new file renamed over it, or
  // in place where in_place) with adds appended, or sends it and removes
  // it; times looks in all, -1 for every one.
  struct Rewriting {
    std::string adds;
    int times = 1;
    int skip = 0;
    bool removes = false;
    bool in_place = false;
    bool to_link = false;  // a symbolic link is put in its place instead
  };
  std::map<std::string, Rewriting> rewrite_at_look;
  // Which file stands under an output name: a new one each time a name is
  // given; 0 for a file a test put there.
  std::map<std::string, std::uint64_t> inodes;
  std::uint64_t last_inode = 0;
  std::vector<std::string> looked;  // output paths looked at before a rename
  // Owner and mode of files: open_output_entry gives them, and a named
  // output keeps those it took (none for a file left as it was made).
  std::map<std::string, FileAttributes> attributes;
  std::set<std::string> fail_attributes;         // dir: take_attributes fails
  std::set<std::string> fail_list;               // listing fails
  // When an entry was last modified; 0 for one not named here.
  std::map<std::string, std::time_t> mtimes;
  // modification_time fails with this error number, as for a file removed
  // after it was listed (ENOENT).
  std::map<std::string, int> fail_mtime;
  std::set<std::string> locked;                  // output directories another run holds
  std::set<std::string> read_only;               // files and directories this user may not write
  // Where a symbolic link in special leads: what file_type finds there.
  std::map<std::string, EntryType> link_targets;
  // The run as root, and what root refuses: a symbolic link of another user
  // standing at a path (a directory or a file) refuses that path and every
  // path below it to each call that opens, lists, makes, renames or removes
  // there (untrusted_link); a file in foreign_hard_links is another user's
  // second name for it (foreign_hard_link), refused to open_regular,
  // open_append and can_append. Looks (file_type, modification_time) are
  // not refused. Run as another user neither set changes anything.
  bool root = false;
  std::set<std::string> untrusted_links, foreign_hard_links;
  bool fail_sync = false;
  // The move's view of the machine: this process, the host's name, the
  // processes that run, the boot, the files' times, and what was renamed
  // and removed.
  long pid = 4711;
  std::string node = "hub";
  std::set<long> alive{4711};
  std::time_t booted = 0;  // files are no older than the boot unless mtimes says so
  std::set<std::string> locked_trees;           // roots another run holds
  std::set<std::string> fail_flag;              // directories where no flag can be made
  // Files whose removal the system refuses (EBUSY), and each refused try.
  std::set<std::string> fail_remove;
  std::vector<std::string> remove_refused;
  std::vector<std::string> renamed, removed, flags_made;
  int tree_syncs = 0;
  std::vector<std::string> opened, published, listed, removed_temporaries;
  // Directories listed and paths looked at for the files lists name, as
  // the system reads them ("//" as "/").
  std::vector<std::string> named_listed, named_looked;
  int outputs_open = 0;  // created and not yet published or dropped
  int syncs = 0;

  void add_file(const std::string& path, const std::string& data);
  void add_dir(const std::string& path);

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
  bool process_alive(long p) override;
  std::time_t boot_time() override;
  HostStatus changed_at(const std::string& host_path, FileState& state) override;
  HostStatus modification_time(const std::string& host_path, std::time_t& mtime) override;

  std::mutex mu;  // guards everything above while the copier runs

  // The thread rules. A run-thread-only call (host.h, files.h) made from
  // another thread, or a call of an output file from a thread that does not
  // hold it, is named in wrong_thread_calls and reported at once, with the
  // rule it broke, through report_wrong_thread, which the unit tests make
  // a failure of the test that made it (host_threads_test.cpp); the calls any thread may
  // make that came from another thread are named in off_thread_calls, so a
  // test can tell its workers' calls were there to be checked. Both lists
  // are guarded by thread_mu, a lock of their own, so that a check made
  // with mu held never takes it twice.
  const std::thread::id run_thread = std::this_thread::get_id();
  std::vector<std::string> wrong_thread_calls;
  std::set<std::string> off_thread_calls;
  std::mutex thread_mu;
  static void (*report_wrong_thread)(const std::string& broken);
  // Each method says its rule with one of these first, by its own name.
  void run_thread_only(const char* call);
  void any_thread(const char* call);
  void break_rule(const char* call, const char* rule);

 private:
  EntryStamp stamp_of(const std::string& path);  // with mu held
  // Whether root refuses path for a link on its way; with mu held.
  bool behind_untrusted_link(const std::string& path) const;
  HostStatus list_entries(const std::string& host_path, DirListing& entries);  // mu held
  HostStatus open_file(const std::string& host_path, std::unique_ptr<ByteSource>& file);
};

#endif
