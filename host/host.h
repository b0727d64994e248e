// The operating system as the program sees it: console, clock, path mapping,
// files, directory listings and output files that appear only when complete.
// Abstract so the conversion can be tested without a disk; PosixHost
// (posix_host.h) is the real implementation. Every call returns a status,
// never a message: the callers print the texts.
#ifndef HOLDXFER_HOST_HOST_H
#define HOLDXFER_HOST_HOST_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What a call came to. A failure keeps the error number of the system call
// that failed (errno), or 0 where no call failed: not_regular is the
// program's own refusal of a FIFO or a device, untrusted_link its refusal,
// run as root, of a symbolic link that someone other than root or the owner
// of what it points to could have planted.
struct HostStatus {
  // exists: a name was to be made where something stands already.
  enum Kind : unsigned char {
    ok, not_found, not_regular, exists, other_error, untrusted_link
  };
  constexpr HostStatus(Kind k = ok, int e = 0) noexcept : kind(k), error(e) {}
  // ENOENT is not_found; every other number other_error.
  static HostStatus from_errno(int e) noexcept;
  Kind kind;
  int error;
};
inline bool operator==(HostStatus s, HostStatus::Kind k) { return s.kind == k; }
inline bool operator!=(HostStatus s, HostStatus::Kind k) { return s.kind != k; }

// The system's words for a failure ("No space left on device"), or the
// program's own for what it refuses ("not a regular file", "symbolic link
// owned by another user").
std::string describe(HostStatus status);

// What a directory entry is itself, a symbolic link not followed.
enum class EntryType : unsigned char { regular, directory, symlink, other };

// Who owns a file, and its permission bits (read, write and execute for
// its owner, its group and others).
struct FileAttributes {
  std::uint32_t permissions = 0;
  std::uint32_t user = 0;
  std::uint32_t group = 0;
};

// A file read as raw bytes; got == 0 with ok means end of file.
// A file's size and last change, as a move checks a claim it has read
// before it removes it.
struct FileState {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileState& o) const { return size == o.size && mtime_ns == o.mtime_ns; }
  bool operator!=(const FileState& o) const { return !(*this == o); }
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual HostStatus read(char* buf, std::size_t cap, std::size_t& got) = 0;
  // The file's state when it was opened, where the host knows it.
  virtual bool opened_state(FileState&) const { return false; }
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
// until it is given its final name. Destroyed unnamed, it leaves nothing
// behind. close() stores nothing further: the file is closed when named.
// It has the default mode and, run as root, the owner and group of its
// directory, so that the other mailer may rewrite the lists it sends; when
// that owner cannot be given, its writes and its naming fail.
// One thread at a time uses a file: the worker thread that created it may
// write, read_back, truncate, start_writeback and destroy it before handing
// it over; naming it, publish or replace, is the committer's alone.
class OutputFile : public ByteSink {
 public:
  // Names the file only where nothing stands under that name: exists when
  // something does, and the file is then as it was. Committer only.
  virtual HostStatus publish(const std::string& name) = 0;
  // Names the file in place of whatever stands there; a symbolic link is
  // itself replaced, never written through. Committer only.
  virtual HostStatus replace(const std::string& name) = 0;
  // The bytes written so far, from the start; valid until the file is
  // named or destroyed.
  virtual HostStatus read_back(std::unique_ptr<ByteSource>& source) = 0;
  // Drops what was written after the first length bytes.
  virtual HostStatus truncate(std::uint64_t length) = 0;
  // Starts writing the file to disk without waiting: a hint that makes the
  // run's final flush shorter.
  virtual void start_writeback() {}
  // Gives the file the permission bits of attributes and, run as root, its
  // owner and group: a merge result keeps those of the file it replaces.
  virtual HostStatus take_attributes(const FileAttributes& attributes) = 0;
};

// The output directory held open for a run: its lock, its clean-up and the
// flush that makes the run's copies durable. Committer only.
class OutputDir {
 public:
  enum class Lock { taken, busy, failed };
  virtual ~OutputDir() = default;
  virtual Lock try_lock() = 0;
  virtual HostStatus lock() = 0;  // waits for the run that holds it
  // Removes the program's own temporary files that a killed run left.
  virtual void remove_stale_temporaries() = 0;
  // Everything written on the directory's file system, and the directory.
  virtual HostStatus sync() = 0;
};

// The Binkley tree held for a run: a move holds it alone and a copy shares
// it, so no run takes a live move's claims for an interrupted one's; and
// the flush of the tree's file system. Committer only.
class TreeRoot {
 public:
  enum class Lock { taken, busy, failed };
  virtual ~TreeRoot() = default;
  virtual Lock try_lock(bool exclusive) = 0;
  virtual HostStatus lock(bool exclusive) = 0;  // waits for the runs that hold it
  virtual HostStatus sync() = 0;
};

struct DirEntry {
  std::string_view name;
  bool is_dir;     // symbolic links followed
  EntryType type;  // the entry itself
};

// A directory's entries, names kept one after the other: a hub's outbound
// holds a hundred thousand of them.
class DirListing {
 public:
  void clear();
  void add(std::string_view name, bool is_dir, EntryType type);
  // By ASCII-lower-cased name, then by the name itself.
  void sort();
  std::size_t size() const { return items_.size(); }
  DirEntry operator[](std::size_t i) const;

 private:
  struct Item {
    std::uint32_t offset;
    std::uint16_t length;
    bool is_dir;
    EntryType type;
  };
  std::string_view name_of(const Item& item) const;
  std::string names_;
  std::vector<Item> items_;
};

// The copier's worker threads call open_regular and create_output, several
// at once, and then only the files these return. Every other method is
// called only by the one thread that runs the run, which is also the
// copier's committer. Each group below says which it is.
class Host {
 public:
  virtual ~Host() = default;

  // The console. Committer only.
  virtual void out(std::string_view text) = 0;  // standard output
  // Standard error, after what standard output holds so far.
  virtual void err(std::string_view text) = 0;
  virtual bool out_is_terminal() = 0;
  virtual void flush_out() = 0;

  // The clock. Committer only.
  virtual std::time_t now() = 0;
  // Milliseconds from an arbitrary start, never going back.
  virtual long long monotonic_ms() = 0;
  virtual void local_time(std::time_t t, std::tm& tm) = 0;

  // What the process runs with. Committer only.
  // The value of an environment variable, empty when unset.
  virtual std::string environment(const std::string& name) = 0;
  // Processors this process may run on.
  virtual int processors() = 0;
  // Files this process may hold open at once.
  virtual int descriptor_limit() = 0;

  // Paths. Committer only.
  // Whether the drive letter X of "X:" has a host directory.
  virtual bool drive_mapped(char letter) = 0;
  // Turns a path in the control file's form (drive letter, backslashes,
  // any letter case) into a host path. Files the program creates are named
  // inside a directory resolved this way, so their names keep their spelling.
  virtual HostStatus resolve(const std::string& path, std::string& host_path) = 0;

  // A regular file or a FIFO, opened without blocking and then read as any
  // file is: a FIFO without a writer reads as empty; a directory, a device
  // or a socket is refused (not_regular). Committer only.
  virtual HostStatus open_read(const std::string& host_path,
                               std::unique_ptr<ByteSource>& file) = 0;
  // A regular file only, opened without blocking: a FIFO or a device in
  // its place is refused. Workers too: each reads the sources it opened.
  // Run as root, a path whose last component is a symbolic link is
  // followed only where the link belongs to root or to the owner of what it
  // points to, else untrusted_link: the directories it is read from are
  // often writable by the mailers' users.
  virtual HostStatus open_regular(const std::string& host_path,
                                  std::unique_ptr<ByteSource>& file) = 0;
  // Created where missing; opened without blocking, so a FIFO without a
  // reader fails at once (ENXIO), and then written as any file is. Run as
  // root, a symbolic link is followed as open_regular follows it; one that
  // points nowhere only when root owns it, since the file made would be
  // root's. Committer only.
  virtual HostStatus open_append(const std::string& host_path,
                                 std::unique_ptr<ByteSink>& file) = 0;
  // Workers too, several at once; see OutputFile for what each thread may
  // do with the file.
  virtual HostStatus create_output(const std::string& host_dir,
                                   std::unique_ptr<OutputFile>& file) = 0;
  // Committer only.
  virtual HostStatus open_output_dir(const std::string& host_dir,
                                     std::unique_ptr<OutputDir>& dir) = 0;
  // Listings and the output directory's entries. Committer only. Those
  // entries are reached through the directory create_output uses, never by
  // a path joined to it: the directory's path plus a name may be longer
  // than a path may be.
  // What stands under name in host_dir, a symbolic link not followed.
  virtual HostStatus output_entry_type(const std::string& host_dir, const std::string& name,
                                       EntryType& type) = 0;
  // The regular file name of host_dir, opened as open_regular opens, with
  // the attributes of the file opened.
  virtual HostStatus open_output_entry(const std::string& host_dir, const std::string& name,
                                       std::unique_ptr<ByteSource>& file,
                                       FileAttributes& attributes) = 0;
  // Every entry, "." and ".." included, sorted. not_found only when the
  // directory does not exist.
  virtual HostStatus list_dir(const std::string& host_path, DirListing& entries) = 0;
  // When what stands at host_path (a symbolic link followed) was last
  // modified. Committer only.
  virtual HostStatus modification_time(const std::string& host_path, std::time_t& mtime) = 0;
  // What stands at host_path, symbolic links followed.
  virtual HostStatus file_type(const std::string& host_path, EntryType& type) = 0;

  // What a dry run asks in place of opening: whether this user could open
  // host_path for appending (creating it if need be), and whether it could
  // make files in the directory host_path. Only what a look can tell: not
  // there, not a directory (or a directory where a file is wanted), no
  // right to write. Committer only.
  virtual HostStatus can_append(const std::string& host_path) = 0;
  virtual HostStatus can_create_in(const std::string& host_dir) = 0;

  // The move. The tree's root, for its lock and flush: committer only.
  virtual HostStatus open_tree_root(const std::string& host_dir,
                                    std::unique_ptr<TreeRoot>& root) = 0;
  // Makes a node's busy flag name in host_dir holding text, whole or not at
  // all, only where nothing stands under that name (exists when something
  // does). Workers may call it, and the four below.
  virtual HostStatus make_flag(const std::string& host_dir, const std::string& name,
                               std::string_view text) = 0;
  // What stands at host_path itself, a symbolic link not followed.
  virtual HostStatus entry_type(const std::string& host_path, EntryType& type) = 0;
  // Renames within one directory, only where nothing stands under to
  // (exists when something does).
  virtual HostStatus rename_no_replace(const std::string& from, const std::string& to) = 0;
  virtual HostStatus remove_file(const std::string& host_path) = 0;
  // Up to max bytes from the start of a small file, a flag.
  virtual HostStatus read_small(const std::string& host_path, std::string& text,
                                std::size_t max) = 0;
  // What a flag of this program says and how a stale one is told: this
  // process, this host's name, whether a process runs here, when the host
  // last booted, and when a file last changed (a link not followed).
  virtual long process_id() = 0;
  virtual std::string node_name() = 0;
  virtual bool process_alive(long pid) = 0;
  virtual std::time_t boot_time() = 0;
  virtual HostStatus changed_at(const std::string& host_path, FileState& state) = 0;
};

// Whether name has the form of the program's own temporary files,
// ".hxf.<digits>.<digits>.tmp".
bool is_temporary_name(std::string_view name);

// A host path for name inside dir, with one "/" between them.
std::string join_host_path(std::string_view dir, std::string_view name);

// Sort order of listings and of case-blind name matching.
bool listing_before(std::string_view a, std::string_view b);
bool same_ignoring_case(std::string_view a, std::string_view b);
char ascii_lower(char c);
char ascii_upper(char c);

#endif
