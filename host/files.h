// The files the host hands out: sources read, sinks written, output files
// that appear only when complete, and the directories a run holds (the
// output directory, the Binkley tree) for their locks and flushes.
#ifndef HOLDXFER_HOST_FILES_H
#define HOLDXFER_HOST_FILES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/host_status.h"

// What a directory entry is itself, a symbolic link not followed.
enum class EntryType : unsigned char { regular, directory, symlink, other };

// Who owns a file, and its permission bits (read, write and execute for
// its owner, its group and others).
struct FileAttributes {
  std::uint32_t permissions = 0;
  std::uint32_t user = 0;
  std::uint32_t group = 0;
};

// A file's size and last change, as a move checks a claim it has read
// before it removes it.
struct FileState {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileState& o) const { return size == o.size && mtime_ns == o.mtime_ns; }
  bool operator!=(const FileState& o) const { return !(*this == o); }
};

// Which file stands under a name, and its size and last change: a merge
// looks again before it renames its result over the destination it read,
// and merges again when another program rewrote or replaced it meanwhile.
struct EntryStamp {
  std::uint64_t inode = 0;
  FileState state;
  bool operator==(const EntryStamp& o) const { return inode == o.inode && state == o.state; }
  bool operator!=(const EntryStamp& o) const { return !(*this == o); }
};

// A file read as raw bytes; got == 0 with ok means end of file. Used by one
// thread at a time, the one holding it, as is a ByteSink.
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
// One thread at a time uses a file: whichever thread created it (a worker,
// or the run's thread) may write, read_back, truncate, start_writeback and
// destroy it, and so may the run's thread once it is handed over; naming
// it (publish, replace) and take_attributes are the run's thread's alone.
class OutputFile : public ByteSink {
 public:
  // Names the file only where nothing stands under that name: exists when
  // something does, and the file is then as it was. Run's thread only.
  virtual HostStatus publish(const std::string& name) = 0;
  // Names the file in place of whatever stands there; a symbolic link is
  // itself replaced, never written through. Run's thread only.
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
  // Run's thread only, which makes the merges.
  virtual HostStatus take_attributes(const FileAttributes& attributes) = 0;
};

// What trying a directory's lock came to: the output directory's and the
// tree's are taken the same way.
enum class DirLock { taken, busy, failed };

// The output directory held open for a run: its lock, its clean-up and the
// flush that makes the run's copies durable. Run's thread only.
class OutputDir {
 public:
  using Lock = DirLock;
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
// the flush of the tree's file system. Run's thread only.
class TreeRoot {
 public:
  using Lock = DirLock;
  virtual ~TreeRoot() = default;
  virtual Lock try_lock(bool exclusive) = 0;
  virtual HostStatus lock(bool exclusive) = 0;  // waits for the runs that hold it
  virtual HostStatus sync() = 0;
};

#endif
