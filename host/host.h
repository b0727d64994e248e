// The operating system as the program sees it: console, clock, path mapping,
// files, directory listings and output files that appear only when complete.
// Abstract so the conversion can be tested without a disk; PosixHost
// (posix_host.h) is the real implementation. Every call returns a status,
// never a message: the callers print the texts.
#ifndef HOLDXFER_HOST_HOST_H
#define HOLDXFER_HOST_HOST_H

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "host/files.h"
#include "host/host_status.h"
#include "host/names.h"

// Threads. Every method says who may call it:
// - "Run's thread only": the one thread that runs the run, which walks the
//   tree, commits the copies (the copier's committer) and finishes the move.
//   What only these use, an implementation may keep without a lock.
// - "Any thread": the copier's workers (copy_pool.h, copying and claiming
//   each step in copy_step.cpp) and the move's helper threads that remove
//   the claims (move.cpp) call these, several at once and beside the run's
//   thread, so an implementation keeps each of them safe to call so.
// A file a call returns is used by one thread at a time, the one holding it
// (files.h says what each may do with it). The fake host of the tests fails
// a test that calls a run-thread-only method from another thread.
class Host {
 public:
  virtual ~Host() = default;

  // The console. Run's thread only.
  virtual void out(std::string_view text) = 0;  // standard output
  // Standard error, after what standard output holds so far.
  virtual void err(std::string_view text) = 0;
  virtual bool out_is_terminal() = 0;
  virtual void flush_out() = 0;

  // The clock. Run's thread only.
  virtual std::time_t now() = 0;
  // Milliseconds from an arbitrary start, never going back.
  virtual long long monotonic_ms() = 0;
  virtual void local_time(std::time_t t, std::tm& tm) = 0;

  // What the process runs with. Run's thread only.
  // The value of an environment variable, empty when unset.
  virtual std::string environment(const std::string& name) = 0;
  // Processors this process may run on.
  virtual int processors() = 0;
  // Files this process may hold open at once.
  virtual int descriptor_limit() = 0;
  // The directory a relative host path is read from, as an absolute path.
  virtual HostStatus current_directory(std::string& dir) = 0;

  // Paths. Run's thread only.
  // Whether the drive letter X of "X:" has a host directory.
  virtual bool drive_mapped(char letter) = 0;
  // Turns a path in the control file's form (drive letter, backslashes,
  // any letter case) into a host path. Files the program creates are named
  // inside a directory resolved this way, so their names keep their spelling.
  virtual HostStatus resolve(const std::string& path, std::string& host_path) = 0;

  // A regular file or a FIFO, opened without blocking and then read as any
  // file is: a FIFO without a writer reads as empty; a directory, a device
  // or a socket is refused (not_regular). Run's thread only.
  virtual HostStatus open_read(const std::string& host_path,
                               std::unique_ptr<ByteSource>& file) = 0;
  // A regular file only, opened without blocking: a FIFO or a device in
  // its place is refused. Any thread: each reads the sources it opened.
  // Run as root, the directories it is read from are often writable by the
  // mailers' users, so no symbolic link on the way, a directory's or its
  // own, is followed unless it belongs to root or to the owner of the file
  // it ends at (the links inside its target judged alike), else
  // untrusted_link; each directory is opened without following a link, so
  // one swapped in after a look is not followed either. And run as root, a
  // file with more than one name whose owner does not own the directory
  // holding the name opened is refused (foreign_hard_link).
  virtual HostStatus open_regular(const std::string& host_path,
                                  std::unique_ptr<ByteSource>& file) = 0;
  // Created where missing, and then written as any file is. A FIFO, a
  // socket or a block device is refused (not_regular), looked at before it
  // is opened and again through the descriptor; a character device
  // (/dev/null) is written. Run as root, symbolic links on the way are
  // followed as open_regular follows them; one that points nowhere only
  // when root owns it, since the file made would be root's; an existing
  // file is refused as open_regular refuses another user's second name. Run
  // as root, a file it creates where nothing stood (not even a link) takes
  // the owner and group of its directory, when they can be given, and is
  // not looked at. Run's thread only.
  virtual HostStatus open_append(const std::string& host_path,
                                 std::unique_ptr<ByteSink>& file) = 0;
  // Any thread; see OutputFile for what each thread may do with the file.
  // Run as root, host_dir, as every output directory and the tree's root,
  // is opened as open_regular opens a path (untrusted_link otherwise).
  virtual HostStatus create_output(const std::string& host_dir,
                                   std::unique_ptr<OutputFile>& file) = 0;
  // Run's thread only.
  virtual HostStatus open_output_dir(const std::string& host_dir,
                                     std::unique_ptr<OutputDir>& dir) = 0;
  // Listings and the output directory's entries. Run's thread only. Those
  // entries are reached through the directory create_output uses, never by
  // a path joined to it: the directory's path plus a name may be longer
  // than a path may be.
  // What stands under name in host_dir, a symbolic link not followed.
  virtual HostStatus output_entry_type(const std::string& host_dir, const std::string& name,
                                       EntryType& type) = 0;
  // The regular file name of host_dir, opened without following a symbolic
  // link, with the attributes and the stamp of the file opened. A link
  // standing there, or put there while it is opened (looked at again, not
  // followed), is never read through: link_stands, with the link's stamp.
  virtual HostStatus open_output_entry(const std::string& host_dir, const std::string& name,
                                       std::unique_ptr<ByteSource>& file,
                                       FileAttributes& attributes, EntryStamp& stamp) = 0;
  // The stamp of what stands under name in host_dir itself, a symbolic
  // link not followed: one system call, made once per merge.
  virtual HostStatus output_entry_stamp(const std::string& host_dir, const std::string& name,
                                        EntryStamp& stamp) = 0;
  // Every entry, "." and ".." included, sorted. not_found only when the
  // directory does not exist. Run as root, a directory reached through a
  // symbolic link that open_regular would not follow is untrusted_link.
  virtual HostStatus list_dir(const std::string& host_path, DirListing& entries) = 0;
  // When what stands at host_path (a symbolic link followed; one that leads
  // nowhere, its own time) was last modified. Run's thread only.
  virtual HostStatus modification_time(const std::string& host_path, std::time_t& mtime) = 0;
  // What stands at host_path, symbolic links followed. Run's thread only.
  virtual HostStatus file_type(const std::string& host_path, EntryType& type) = 0;

  // The files a handed-over list names, looked up where a TRANSLATE line
  // maps them. Any thread: the copier's workers look them up as they copy.
  // Every entry of host_path, as list_dir gives them.
  virtual HostStatus list_named_dir(const std::string& host_path, DirListing& entries) = 0;
  // What stands at host_path, symbolic links followed (run as root, only
  // those the walk follows: another user's is untrusted_link): a link that
  // leads nowhere is not_found.
  virtual HostStatus named_type(const std::string& host_path, EntryType& type) = 0;

  // What a dry run asks in place of opening: whether this user could open
  // host_path for appending (creating it if need be), and whether it could
  // make files in the directory host_path. Only what a look can tell: not
  // there, not a directory (or a directory where a file is wanted), no
  // right to write; and what opening would refuse: a FIFO, a socket or a
  // block device as the log (not_regular), and run as root a link root does
  // not follow (untrusted_link) or another user's second name for the log
  // (foreign_hard_link). Run's thread only.
  virtual HostStatus can_append(const std::string& host_path) = 0;
  virtual HostStatus can_create_in(const std::string& host_dir) = 0;

  // The move. Run as root, each call below goes through the directory as
  // open_regular opens it, a link root does not follow refused
  // (untrusted_link), and the thread keeps that directory open for its
  // next calls there. The tree's root, for its lock and flush: run's thread
  // only.
  virtual HostStatus open_tree_root(const std::string& host_dir,
                                    std::unique_ptr<TreeRoot>& root) = 0;
  // Makes a node's busy flag name in host_dir holding text, whole or not at
  // all, only where nothing stands under that name (exists when something
  // does). Any thread, as are the three below: a worker claims a step with
  // them, and a helper thread of the move's finish removes its claim.
  virtual HostStatus make_flag(const std::string& host_dir, const std::string& name,
                               std::string_view text) = 0;
  // What stands at host_path itself, a symbolic link not followed.
  virtual HostStatus entry_type(const std::string& host_path, EntryType& type) = 0;
  // Which file stands at host_path itself and when it was last modified, a
  // symbolic link not followed: how a busy flag's age is judged, by the
  // walk and, on a worker, again right before the flag is removed.
  virtual HostStatus flag_stamp(const std::string& host_path, EntryStamp& stamp) = 0;
  // Renames within one directory, only where nothing stands under to
  // (exists when something does).
  virtual HostStatus rename_no_replace(const std::string& from, const std::string& to) = 0;
  virtual HostStatus remove_file(const std::string& host_path) = 0;
  // Up to max bytes from the start of a small file, a flag. Run's thread
  // only: the walk reads the flags it finds.
  virtual HostStatus read_small(const std::string& host_path, std::string& text,
                                std::size_t max) = 0;
  // What a flag of this program says and how a stale one is told: this
  // process, this host's name, whether a process runs here, when the host
  // last booted, and when a file last changed.
  // Any thread: a worker writes the first two into the flags it makes.
  virtual long process_id() = 0;
  virtual std::string node_name() = 0;
  // Run's thread only: the walk tells a stale flag by them.
  virtual bool process_alive(long pid) = 0;
  virtual std::time_t boot_time() = 0;
  // Any thread: a helper thread of the move's finish looks whether a claim
  // changed before it removes it. The size and modification time of what
  // a read of host_path reads, a symbolic link followed: a claim that is a
  // link is compared with the file it was copied from, not with the link.
  virtual HostStatus changed_at(const std::string& host_path, FileState& state) = 0;
};

#endif
