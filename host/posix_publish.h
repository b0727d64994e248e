// The publish protocol of the POSIX host: an output file that no program
// sees until it is complete and given its final name.
//
// A copy lives as an unnamed file (O_TMPFILE) where the file system makes
// them, otherwise under a temporary name ".hxf.<pid>.<n>.tmp" in the output
// directory: a name no flow-file reader takes for mail, since it starts
// with a dot and not with "H.". All names are made relative to the output
// directory's descriptor, opened once for the run.
//
// Calling sequence
// ----------------
//
// - create_output(dir, file) makes the file in dir, mode 0666 less the
//   umask; run as root, it is given dir's owner and group (fchown) at once,
//   and where that fails every later write, publish and replace fails with
//   the fchown's error.
//   Killed here: an unnamed file leaves nothing; a temporary name leaves a
//   ".hxf.*.tmp" file, which the next run removes once it holds the output
//   directory's lock (OutputDir::remove_stale_temporaries).
//
// - Optionally take_attributes(): fchown (run as root) and fchmod, so that
//   a merge result keeps the owner and mode of the file it replaces, and
//   keeps them from the first byte written under a temporary name.
//
// - write() the bytes, any number of times; the same as above if killed.
//
// - Optionally read_back() the bytes written so far (pread, so the offset
//   the writes go to stays put) and truncate() to drop a tail that was
//   written; the source read_back gives is good until the file is named or
//   destroyed.
//
// - Optionally start_writeback(): the kernel starts writing the file out,
//   nothing waits for it. The run's final OutputDir::sync makes it durable.
//
// - Then exactly one of:
//
//   - publish(name): names the file only where nothing stands under name,
//     by linkat for an unnamed file or renameat2(RENAME_NOREPLACE) for a
//     temporary one, then closes it. Killed before the name is made: as at
//     create_output; after: the complete file stands under name.
//
//   - replace(name): names the file in place of what stands there, a
//     symbolic link itself and not what it points to. An unnamed file is
//     first linked under a temporary name, then closed, then renamed over
//     name. Killed before the rename: a ".hxf.*.tmp" file that the next run
//     removes; after: the complete file stands under name.
//
//   - destroy (the OutputFile's destructor, with no name given): closes the
//     file and removes its temporary name; an unnamed file simply vanishes.
//     Killed first: as at create_output.
//
// Error handling
// --------------
//
// A publish or replace that fails leaves name as it was. publish answers
// exists (EEXIST) when something stands there, and then the file too is as it
// was: it may still be replaced or destroyed. A close that fails after the
// link in publish takes the name away again, so no name ever shows a file
// the system could not store; replace closes before it renames, so its
// failing close never reaches the name. Once closed, a file takes no
// further writes; destroying it is all that is left.
//
// Threads
// -------
//
// Worker threads may call create_output, several at once, and then write,
// read_back, truncate, start_writeback and destroy on the files they
// created: each file is used by one thread at a time, the one holding it.
// publish and replace are the committer's alone, the one thread that runs
// the run: where a file system lacks RENAME_NOREPLACE, publish looks before
// it renames, which is safe only because the run holds the output
// directory's lock and no other thread of it names files.
#ifndef HOLDXFER_HOST_POSIX_PUBLISH_H
#define HOLDXFER_HOST_POSIX_PUBLISH_H

#include <string>

// A name for a temporary file, unique in this process: a name no flow-file
// reader takes for mail, since it starts with a dot and not with "H.".
std::string temporary_name();

// Gives the unnamed file fd the name name in the directory dir (a
// descriptor, or AT_FDCWD with a path); -1 with errno when it cannot.
int link_unnamed(int fd, int dir, const char* name);

#endif
