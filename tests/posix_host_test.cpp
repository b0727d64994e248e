#include "host/posix_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/text_file.h"

namespace {

// A fresh directory, removed with everything in it afterwards.
struct ScopedTempDir {
  std::string path;
  ScopedTempDir() {
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/hxhost.XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~ScopedTempDir() {
    // rm removes symbolic links themselves and does not follow them, so whatever a test linked to
    // is left alone.
    std::string cmd = "rm -rf '" + path + "'";
    (void)std::system(cmd.c_str());
  }
};

// Creates the file or empties an existing one. The stream is a temporary that closes at the end of
// the statement, so the data can be read by others on return; binary mode keeps line ends as
// given.
void write_file(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Returns the bytes unchanged. A file that cannot be opened gives an empty string, just as an
// empty file does.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct PosixHostTest : ::testing::Test {
  // Declared before host, so the directory exists before the host is made and is removed only
  // after the host is gone.
  ScopedTempDir tmp;
  PosixHost host;
  // Runs after host has been constructed, so the mapping works only if the host looks the variable
  // up when a drive is used.
  void SetUp() override { setenv("HOLDXFER_DRIVE_X", tmp.path.c_str(), 1); }
  void TearDown() override { unsetenv("HOLDXFER_DRIVE_X"); }
  std::string at(const std::string& rel) { return tmp.path + "/" + rel; }
  // A failed resolve is recorded with its path but does not stop the test; the caller then
  // compares whatever out holds.
  std::string resolved(const std::string& path) {
    std::string out;
    EXPECT_EQ(host.resolve(path, out), HostStatus::ok) << path;
    return out;
  }
};

}  // namespace

TEST_F(PosixHostTest, MapsDrivesSeparatorsAndLetterCase) {
  mkdir(at("BT").c_str(), 0755);
  // This directory and OUTBOUND can exist side by side only on a case-sensitive file system, which
  // the test therefore needs.
  mkdir(at("BT/outbound").c_str(), 0755);
  mkdir(at("BT/OUTBOUND").c_str(), 0755);
  mkdir(at("BT/Outbound.002").c_str(), 0755);

  // The drive letter counts in either case: the variable is named with X and is found for x.
  EXPECT_TRUE(host.drive_mapped('x'));
  EXPECT_FALSE(host.drive_mapped('Y'));
  std::string out;
  EXPECT_EQ(host.resolve("Y:\\BT", out), HostStatus::not_found);

  // An exact match wins over names that differ only in case, so this and the next line reach
  // different directories. The next one also shows mixed and doubled separators taken as one.
  EXPECT_EQ(resolved("X:\\BT\\OUTBOUND"), at("BT/OUTBOUND"));
  EXPECT_EQ(resolved("x:/BT//outbound"), at("BT/outbound"));
  EXPECT_EQ(resolved("X:bt\\OutBound"), at("BT/OUTBOUND"));  // first in sorted order
  // With no exact match, the one name that differs only in case is taken, and the result has the
  // spelling found on disk.
  EXPECT_EQ(resolved("X:\\bt\\OUTBOUND.002"), at("BT/Outbound.002"));
  // Components that do not exist yet keep the spelling they were given, after the part that was
  // found: bt becomes BT, while new and Deeper stay.
  EXPECT_EQ(resolved("X:\\bt\\new\\Deeper"), at("BT/new/Deeper"));
  EXPECT_EQ(resolved("X:\\bt\\H.2.1.1.0.FidoNet"), at("BT/H.2.1.1.0.FidoNet"));
  EXPECT_EQ(resolved("X:"), tmp.path);
  // Without a drive the backslashes simply become slashes, and an empty path stays empty and is
  // not an error.
  EXPECT_EQ(resolved("\\usr\\bin"), "/usr/bin");
  EXPECT_EQ(resolved("relative\\name"), "relative/name");
  EXPECT_EQ(resolved(""), "");
}

TEST_F(PosixHostTest, ListsSortedWithDotEntriesFollowingLinks) {
  mkdir(at("d").c_str(), 0755);
  mkdir(at("d/Sub").c_str(), 0755);
  write_file(at("d/b"), "");
  write_file(at("d/A"), "");
  write_file(at("d/a"), "");
  ASSERT_EQ(mkfifo(at("d/fifo").c_str(), 0644), 0);
  // The link text is relative to the directory holding the link, so this leads to d/Sub.
  ASSERT_EQ(symlink("Sub", at("d/link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", at("d/dangling").c_str()), 0);
  DirListing entries;
  ASSERT_EQ(host.list_dir(at("d"), entries), HostStatus::ok);
  std::string got;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    DirEntry e = entries[i];
    // One letter for the entry's own type, with o for the rest, such as a FIFO.
    const char* type = e.type == EntryType::regular     ? "f"
                       : e.type == EntryType::directory ? "d"
                       : e.type == EntryType::symlink   ? "l"
                                                        : "o";
    // Puts a slash between name and type letter when is_dir is set. Sub/d is a directory called
    // Sub, and link/l is a link that leads to a directory.
    got += std::string(e.name) + (e.is_dir ? "/" : "") + type + " ";
  }
  // Sorting ignores case and puts the capital first on a tie, hence A, a, b and Sub last. A link
  // keeps its type l while is_dir tells where it leads, so the dangling one has no slash.
  EXPECT_EQ(got, "./d ../d Af af bf danglingl fifoo link/l Sub/d ");
  EXPECT_EQ(host.list_dir(at("none"), entries), HostStatus::not_found);
  // Not a directory is not "gone": the walk reports it.
  EXPECT_EQ(host.list_dir(at("d/b"), entries), HostStatus::other_error);
  EntryType type;
  // The output query looks at the name itself: a link to nowhere is still an entry that occupies
  // the name, not a missing one.
  ASSERT_EQ(host.output_entry_type(at("d"), "dangling", type), HostStatus::ok);
  EXPECT_EQ(type, EntryType::symlink);
  EXPECT_EQ(host.output_entry_type(at("d"), "none", type), HostStatus::not_found);
}

TEST_F(PosixHostTest, OnlyRegularFilesAreReadAsFlowFiles) {
  write_file(at("plain"), "x");
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
  std::unique_ptr<ByteSource> f;
  EXPECT_EQ(host.open_regular(at("plain"), f), HostStatus::ok);
  // A FIFO without a writer would block an ordinary open forever.
  EXPECT_EQ(host.open_regular(at("fifo"), f), HostStatus::not_regular);
  // A device that never runs out of data, so reading it as a flow file would not end.
  EXPECT_EQ(host.open_regular("/dev/zero", f), HostStatus::not_regular);
  // A socket cannot be opened at all: refused for what it is, not for
  // the error its open gives.
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = at("sock");
  // sun_path is a fixed array. Strictly less leaves room for the terminating zero that the copy
  // below takes along.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  // bind creates the socket's entry in the directory, and that entry remains after the descriptor
  // is closed.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(host.open_regular(sock_path, f), HostStatus::not_regular);
  ::close(sock);
  // A status compares by kind but also carries the system's error. A missing name is not_found
  // with ENOENT, while a path leading through a plain file is other_error with ENOTDIR.
  HostStatus gone = host.open_regular(at("none"), f);
  EXPECT_EQ(gone, HostStatus::not_found);
  EXPECT_EQ(gone.error, ENOENT);
  HostStatus through = host.open_regular(at("plain/below"), f);
  EXPECT_EQ(through, HostStatus::other_error);
  EXPECT_EQ(through.error, ENOTDIR);
}

TEST_F(PosixHostTest, ModificationTimesFollowLinks) {
  write_file(at("flag"), "");
  // Access time first, then modification time, both in whole seconds.
  struct timespec times[2] = {{1772874359, 0}, {1772874359, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, at("flag").c_str(), times, 0), 0);
  // The link gets the current time as its own, so reading the file's older time through it proves
  // that the link was followed.
  ASSERT_EQ(::symlink("flag", at("link").c_str()), 0);
  std::time_t t = 0;
  EXPECT_EQ(host.modification_time(at("flag"), t), HostStatus::ok);
  EXPECT_EQ(t, 1772874359);
  // Cleared so that the value from the previous call cannot satisfy the next check.
  t = 0;
  EXPECT_EQ(host.modification_time(at("link"), t), HostStatus::ok);
  EXPECT_EQ(t, 1772874359);
  HostStatus gone = host.modification_time(at("none"), t);
  EXPECT_EQ(gone, HostStatus::not_found);
  EXPECT_EQ(gone.error, ENOENT);
}

// A flag that is a link leading nowhere stands: its time is the link's,
// not the "no such file" of a flag removed while it was looked at.
TEST_F(PosixHostTest, ADanglingLinkHasItsOwnModificationTime) {
  ASSERT_EQ(::symlink("none", at("dangling").c_str()), 0);
  struct timespec times[2] = {{1772874359, 0}, {1772874359, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, at("dangling").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  std::time_t t = 0;
  EXPECT_EQ(host.modification_time(at("dangling"), t), HostStatus::ok);
  EXPECT_EQ(t, 1772874359);
}

// A flag's stamp is of the entry itself: a link is judged by its own time,
// and a flag made again under the same name is another file.
TEST_F(PosixHostTest, AFlagStampIsOfTheEntryItself) {
  write_file(at("flag"), "1\n");
  struct timespec old[2] = {{1772874359, 0}, {1772874359, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, at("flag").c_str(), old, 0), 0);
  ASSERT_EQ(::symlink("flag", at("link").c_str()), 0);
  struct timespec linked[2] = {{946684800, 0}, {946684800, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, at("link").c_str(), linked, AT_SYMLINK_NOFOLLOW), 0);
  EntryStamp flag, link, again;
  ASSERT_EQ(host.flag_stamp(at("flag"), flag), HostStatus::ok);
  EXPECT_EQ(flag.state.mtime_ns, 1772874359LL * 1000000000);
  EXPECT_EQ(flag.state.size, 2u);
  ASSERT_EQ(host.flag_stamp(at("link"), link), HostStatus::ok);
  EXPECT_EQ(link.state.mtime_ns, 946684800LL * 1000000000);
  EXPECT_NE(link.inode, flag.inode);
  // Made again: a new file stands under the name.
  write_file(at("other"), "1\n");
  ASSERT_EQ(::rename(at("other").c_str(), at("flag").c_str()), 0);
  ASSERT_EQ(host.flag_stamp(at("flag"), again), HostStatus::ok);
  EXPECT_NE(again.inode, flag.inode);
  HostStatus gone = host.flag_stamp(at("none"), again);
  EXPECT_EQ(gone, HostStatus::not_found);
  EXPECT_EQ(gone.error, ENOENT);
}

// The control file and the log may be FIFOs another program feeds or
// drains; an open must never wait for that program.
TEST_F(PosixHostTest, TheControlFileAndTheLogOpenWithoutBlocking) {
  ASSERT_EQ(mkfifo(at("ctl.fifo").c_str(), 0644), 0);
  std::unique_ptr<ByteSource> source;
  char buf[16];
  std::size_t got = 1;
  ASSERT_EQ(host.open_read(at("ctl.fifo"), source), HostStatus::ok);
  EXPECT_EQ(source->read(buf, sizeof buf, got), HostStatus::ok);
  EXPECT_EQ(got, 0u) << "a FIFO without a writer reads as empty";

  // A writer that is slower than the reader is waited for, not taken for
  // an error (EAGAIN) or for the end.
  int writer = ::open(at("ctl.fifo").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(host.open_read(at("ctl.fifo"), source), HostStatus::ok);
  std::thread late([writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(::write(writer, "ADDRESS", 7), 7);
    ::close(writer);
  });
  std::string text;
  HostStatus st;
  while ((st = source->read(buf, sizeof buf, got)) == HostStatus::ok && got > 0)
    text.append(buf, got);
  late.join();
  EXPECT_EQ(st, HostStatus::ok);
  EXPECT_EQ(text, "ADDRESS");

  mkdir(at("dir").c_str(), 0755);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = at("sock");
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  for (std::string refused : {at("dir"), std::string("/dev/null"), sock_path}) {
    HostStatus r = host.open_read(refused, source);
    EXPECT_EQ(r, HostStatus::not_regular) << refused;
    EXPECT_EQ(describe(r), "not a regular file") << refused;
  }
  source.reset();  // the FIFO's last reader

  // A FIFO, a socket or a block device is no log: refused before it is
  // opened, whether a program reads the FIFO or not; /dev/null takes lines.
  std::unique_ptr<ByteSink> sink;
  HostStatus no_reader = host.open_append(at("ctl.fifo"), sink);
  EXPECT_EQ(no_reader, HostStatus::not_regular);
  EXPECT_EQ(describe(no_reader), "not a regular file");
  int reader = ::open(at("ctl.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(host.open_append(at("ctl.fifo"), sink), HostStatus::not_regular);
  EXPECT_EQ(::read(reader, buf, sizeof buf), 0);  // no writer ever came
  ::close(reader);
  EXPECT_EQ(host.open_append(sock_path, sink), HostStatus::not_regular);
  EXPECT_EQ(host.can_append(at("ctl.fifo")), HostStatus::not_regular);
  EXPECT_EQ(host.can_append(sock_path), HostStatus::not_regular);
  ASSERT_EQ(host.open_append("/dev/null", sink), HostStatus::ok);
  EXPECT_EQ(sink->write("log\n", 4), HostStatus::ok);
  EXPECT_EQ(sink->close(), HostStatus::ok);
  EXPECT_EQ(host.can_append("/dev/null"), HostStatus::ok);
  ::close(sock);
  EXPECT_EQ(host.open_append(at("dir"), sink).error, EISDIR);
}

// The user a planted link or a copy's directory belongs to in the tests
// run as root.
uid_t nobody_uid() {
  // getpwnam returns null when there is no such account, and then 65534 serves as the user id.
  const struct passwd* pw = getpwnam("nobody");
  return pw ? pw->pw_uid : 65534;
}

TEST_F(PosixHostTest, RootFollowsOnlyLinksOfRootOrOfTheFilesOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the rule holds only for root";
  const uid_t nobody = nobody_uid();
  write_file(at("secret"), "root's\n");
  chmod(at("secret").c_str(), 0600);
  write_file(at("theirs"), "nobody's\n");
  ASSERT_EQ(chown(at("theirs").c_str(), nobody, nobody), 0);
  mkdir(at("sub").c_str(), 0755);
  struct Case {
    const char* name;
    std::string target;  // the link's text
    uid_t owner;         // of the link
    HostStatus::Kind read, append;
  } cases[] = {
      {"another user's link to root's file", at("secret"), nobody,
       HostStatus::untrusted_link, HostStatus::untrusted_link},
      {"root's link to root's file", at("secret"), 0, HostStatus::ok, HostStatus::ok},
      {"root's link to another user's file", at("theirs"), 0, HostStatus::ok, HostStatus::ok},
      {"a user's link to that user's file", "../theirs", nobody, HostStatus::ok,
       HostStatus::ok},
      {"another user's link to nowhere", at("sub/made"), nobody, HostStatus::not_found,
       HostStatus::untrusted_link},
      {"root's link to nowhere", at("sub/made"), 0, HostStatus::not_found, HostStatus::ok},
      {"another user's link to their link to root's file", "link.secret", nobody,
       HostStatus::untrusted_link, HostStatus::untrusted_link},
  };
  ASSERT_EQ(symlink(at("secret").c_str(), at("sub/link.secret").c_str()), 0);
  ASSERT_EQ(lchown(at("sub/link.secret").c_str(), nobody, nobody), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(at("sub/made").c_str());
    unlink(at("sub/link").c_str());
    ASSERT_EQ(symlink(c.target.c_str(), at("sub/link").c_str()), 0);
    ASSERT_EQ(lchown(at("sub/link").c_str(), c.owner, c.owner), 0);
    std::unique_ptr<ByteSource> source;
    HostStatus read = host.open_regular(at("sub/link"), source);
    EXPECT_EQ(read.kind, c.read);
    std::unique_ptr<ByteSink> sink;
    HostStatus append = host.open_append(at("sub/link"), sink);
    EXPECT_EQ(append.kind, c.append);
    sink.reset();
    struct stat st;
    // A refused link leads to no file made.
    EXPECT_EQ(lstat(at("sub/made").c_str(), &st) == 0,
              c.target == at("sub/made") && c.append == HostStatus::ok);
  }
  EXPECT_EQ(describe(HostStatus(HostStatus::untrusted_link)),
            "symbolic link owned by another user");
  EXPECT_EQ(read_file(at("secret")), "root's\n");
  // A destination is never read through a link, whoever owns it.
  mkdir(at("out").c_str(), 0755);
  ASSERT_EQ(symlink(at("secret").c_str(), at("out/H.1").c_str()), 0);
  ASSERT_EQ(lchown(at("out/H.1").c_str(), nobody, nobody), 0);
  std::unique_ptr<OutputFile> out;
  ASSERT_EQ(host.create_output(at("out"), out), HostStatus::ok);
  std::unique_ptr<ByteSource> entry;
  FileAttributes attributes;
  EntryStamp stamp;
  EXPECT_EQ(host.open_output_entry(at("out"), "H.1", entry, attributes, stamp),
            HostStatus::link_stands);
  EXPECT_FALSE(entry);
}

// Run as root every directory on the way is judged as a linked file is:
// one reached through another user's link is neither listed nor read nor
// written, also when the link is swapped in after it was listed, and a
// link inside a trusted link's target is judged too.
TEST_F(PosixHostTest, RootFollowsNoDirectoryLinkOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the rule holds only for root";
  const uid_t nobody = nobody_uid();
  mkdir(at("private").c_str(), 0700);
  write_file(at("private/0000000a.hlo"), "root's\n");
  mkdir(at("real").c_str(), 0755);
  mkdir(at("real/outbound").c_str(), 0755);
  mkdir(at("real/outbound/00a1000f.pnt").c_str(), 0755);
  write_file(at("real/outbound/00a1000f.pnt/0000000a.hlo"), "theirs\n");
  ASSERT_EQ(symlink(at("real").c_str(), at("bt").c_str()), 0);  // root's: followed
  const std::string pnt = at("bt/outbound/00a1000f.pnt");
  DirListing entries;
  ASSERT_EQ(host.list_dir(pnt, entries), HostStatus::ok);
  std::unique_ptr<ByteSource> source;
  ASSERT_EQ(host.open_regular(pnt + "/0000000a.hlo", source), HostStatus::ok);
  source.reset();
  // Listed, then swapped for another user's link to root's directory.
  ASSERT_EQ(rename(at("real/outbound/00a1000f.pnt").c_str(), at("real/old.pnt").c_str()), 0);
  ASSERT_EQ(symlink(at("private").c_str(), at("real/outbound/00a1000f.pnt").c_str()), 0);
  ASSERT_EQ(lchown(at("real/outbound/00a1000f.pnt").c_str(), nobody, nobody), 0);
  // The outbound this thread holds is the one it goes on from: the point
  // directory under it is now the link, and refused.
  EXPECT_EQ(host.open_regular(pnt + "/0000000a.hlo", source), HostStatus::untrusted_link);
  EXPECT_FALSE(source);
  // Any look by the path meets the link and refuses it.
  PosixHost fresh;
  EntryType type;
  FileState state;
  std::string text;
  std::unique_ptr<TreeRoot> root;
  std::unique_ptr<OutputDir> out;
  std::unique_ptr<OutputFile> file;
  std::unique_ptr<ByteSink> sink;
  struct Call {
    const char* name;
    HostStatus got;
  } calls[] = {
      {"list_dir", fresh.list_dir(pnt, entries)},
      {"open_regular", fresh.open_regular(pnt + "/0000000a.hlo", source)},
      {"read_small", fresh.read_small(pnt + "/0000000a.hlo", text, 64)},
      {"make_flag", fresh.make_flag(pnt, "0000000a.bsy", "1 holdxfer x\n")},
      {"entry_type", fresh.entry_type(pnt + "/0000000a.hlo", type)},
      {"rename_no_replace",
       fresh.rename_no_replace(pnt + "/0000000a.hlo", pnt + "/0000000a.hlo.hxfmove")},
      {"remove_file", fresh.remove_file(pnt + "/0000000a.hlo")},
      {"changed_at", fresh.changed_at(pnt + "/0000000a.hlo", state)},
      {"open_tree_root", fresh.open_tree_root(pnt, root)},
      {"open_output_dir", fresh.open_output_dir(pnt, out)},
      {"create_output", fresh.create_output(pnt, file)},
      {"open_append", fresh.open_append(pnt + "/hx.log", sink)},
      {"can_append", fresh.can_append(pnt + "/hx.log")},
      {"can_create_in", fresh.can_create_in(pnt)},
  };
  for (const Call& c : calls) {
    EXPECT_EQ(c.got, HostStatus::untrusted_link) << c.name;
    EXPECT_EQ(describe(c.got), "symbolic link owned by another user") << c.name;
  }
  EXPECT_EQ(read_file(at("private/0000000a.hlo")), "root's\n");
  struct stat st;
  for (const char* left : {"private/0000000a.bsy", "private/0000000a.hlo.hxfmove",
                           "private/hx.log"})
    EXPECT_NE(lstat(at(left).c_str(), &st), 0) << left;
  // A link of the owner of the directory it leads to is followed.
  ASSERT_EQ(chown(at("private").c_str(), nobody, nobody), 0);
  EXPECT_EQ(fresh.list_dir(pnt, entries), HostStatus::ok);
  // Another user's link among the components of a trusted link's target.
  ASSERT_EQ(chown(at("private").c_str(), 0, 0), 0);
  ASSERT_EQ(unlink(at("real/outbound/00a1000f.pnt").c_str()), 0);
  ASSERT_EQ(symlink("../private", at("real/theirs").c_str()), 0);
  ASSERT_EQ(lchown(at("real/theirs").c_str(), nobody, nobody), 0);
  ASSERT_EQ(symlink(at("bt/theirs").c_str(), at("real/outbound/00a1000f.pnt").c_str()), 0);
  EXPECT_EQ(fresh.list_dir(pnt, entries), HostStatus::untrusted_link);
}

// Run as root a second name of a file is read or appended to only where
// the file's owner owns the directory holding that name.
TEST_F(PosixHostTest, RootRefusesAnotherUsersSecondNameForAFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the rule holds only for root";
  const uid_t nobody = nobody_uid();
  mkdir(at("theirs").c_str(), 0755);
  ASSERT_EQ(chown(at("theirs").c_str(), nobody, nobody), 0);
  mkdir(at("mine").c_str(), 0755);
  write_file(at("secret"), "root's\n");
  write_file(at("theirs/own"), "nobody's\n");
  ASSERT_EQ(chown(at("theirs/own").c_str(), nobody, nobody), 0);
  struct Case {
    const char* name;
    std::string file, link;
    HostStatus::Kind want;
  } cases[] = {
      {"root's file linked into another user's directory", at("secret"), at("theirs/a.hlo"),
       HostStatus::foreign_hard_link},
      {"root's file linked into root's directory", at("secret"), at("mine/b.hlo"),
       HostStatus::ok},
      {"a user's file linked into their own directory", at("theirs/own"), at("theirs/c.hlo"),
       HostStatus::ok},
      {"a user's file linked into root's directory", at("theirs/own"), at("mine/d.hlo"),
       HostStatus::foreign_hard_link},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(link(c.file.c_str(), c.link.c_str()), 0);
    std::unique_ptr<ByteSource> source;
    HostStatus read = host.open_regular(c.link, source);
    EXPECT_EQ(read.kind, c.want);
    if (read != HostStatus::ok) {
      EXPECT_EQ(describe(read), "hard link to a file of another user");
    }
    std::unique_ptr<ByteSink> sink;
    EXPECT_EQ(host.open_append(c.link, sink).kind, c.want);
    sink.reset();
    EXPECT_EQ(host.can_append(c.link).kind, c.want);
  }
  EXPECT_EQ(read_file(at("secret")), "root's\n");
  // A log the run makes has one name, and is not looked at.
  std::unique_ptr<ByteSink> sink;
  EXPECT_EQ(host.open_append(at("theirs/new.log"), sink), HostStatus::ok);
}

// A log root creates must stay writable by the user a schedule runs as: it
// takes its directory's owner; whatever stood at its name keeps its own.
TEST_F(PosixHostTest, AsRootANewLogTakesItsDirectorysOwnerAndAnOldOneKeepsItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: only root gives files away";
  const uid_t nobody = nobody_uid();
  mkdir(at("logs").c_str(), 0755);
  ASSERT_EQ(chown(at("logs").c_str(), nobody, nobody + 1), 0);
  write_file(at("logs/old.log"), "old\r\n");
  write_file(at("logs/target.log"), "");
  ASSERT_EQ(symlink("target.log", at("logs/link.log").c_str()), 0);
  struct Case {
    const char* name;
    uid_t user;
    gid_t group;
  } cases[] = {
      {"logs/new.log", nobody, nobody + 1},  // made by the run
      {"logs/old.log", 0, 0},                // stood there already
      {"logs/link.log", 0, 0},               // a link of root's, to a file of root's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ByteSink> sink;
    ASSERT_EQ(host.open_append(at(c.name), sink), HostStatus::ok);
    ASSERT_EQ(sink->write("x", 1), HostStatus::ok);
    ASSERT_EQ(sink->close(), HostStatus::ok);
    struct stat st;
    ASSERT_EQ(stat(at(c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.user);
    EXPECT_EQ(st.st_gid, c.group);
  }
  EXPECT_EQ(read_file(at("logs/old.log")), "old\r\nx");
  EXPECT_EQ(read_file(at("logs/target.log")), "x");
  // A missing directory fails as before.
  std::unique_ptr<ByteSink> sink;
  EXPECT_EQ(host.open_append(at("none/x.log"), sink).error, ENOENT);
}

TEST_F(PosixHostTest, AsRootCopiesTakeTheDirectorysOwnerAndMergesTheReplacedFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: only root gives files away";
  const uid_t nobody = nobody_uid();
  mkdir(at("out").c_str(), 0755);
  ASSERT_EQ(chown(at("out").c_str(), nobody, nobody + 1), 0);
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed file" : "temporary name");
    PosixHost h(unnamed);
    unlink(at("out/H.1").c_str());
    unlink(at("out/H.2").c_str());
    std::unique_ptr<OutputFile> f;
    ASSERT_EQ(h.create_output(at("out"), f), HostStatus::ok);
    ASSERT_EQ(f->write("x", 1), HostStatus::ok);
    ASSERT_EQ(f->publish("H.1"), HostStatus::ok);
    struct stat st;
    ASSERT_EQ(stat(at("out/H.1").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody);
    EXPECT_EQ(st.st_gid, nobody + 1);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
    // What a merge does: the replaced file's owner and mode, as it read them.
    write_file(at("out/H.2"), "old");
    ASSERT_EQ(chown(at("out/H.2").c_str(), 0, nobody), 0);
    ASSERT_EQ(chmod(at("out/H.2").c_str(), 0600), 0);
    std::unique_ptr<ByteSource> old;
    FileAttributes attributes;
    EntryStamp stamp;
    ASSERT_EQ(h.open_output_entry(at("out"), "H.2", old, attributes, stamp), HostStatus::ok);
    EXPECT_EQ(attributes.permissions, 0600u);
    EXPECT_EQ(attributes.user, 0u);
    EXPECT_EQ(attributes.group, nobody);
    ASSERT_EQ(h.create_output(at("out"), f), HostStatus::ok);
    ASSERT_EQ(f->take_attributes(attributes), HostStatus::ok);
    ASSERT_EQ(f->write("new", 3), HostStatus::ok);
    ASSERT_EQ(f->replace("H.2"), HostStatus::ok);
    ASSERT_EQ(stat(at("out/H.2").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, nobody);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(at("out/H.2")), "new");
  }
}

TEST_F(PosixHostTest, OutputAppearsOnlyWhenNamedAndNeverOverAnotherFile) {
  write_file(at("target"), "precious");
  mkdir(at("out").c_str(), 0755);
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed file" : "temporary name");
    PosixHost h(unnamed);
    // The second round starts without the names the first one left; on the first round there is
    // nothing to remove.
    unlink(at("out/H.1").c_str());
    unlink(at("out/H.2").c_str());
    {
      std::unique_ptr<OutputFile> f;
      ASSERT_EQ(h.create_output(at("out"), f), HostStatus::ok);
      ASSERT_EQ(f->write("first!", 6), HostStatus::ok);
      // Cuts "first!" to "first". The next write must continue at the new end, giving "first\n"
      // with no gap where the old byte was.
      ASSERT_EQ(f->truncate(5), HostStatus::ok);
      ASSERT_EQ(f->write("\n", 1), HostStatus::ok);
      std::unique_ptr<ByteSource> back;
      // The content can be read from its start while the file has no name yet, and publishing
      // still works afterwards.
      ASSERT_EQ(f->read_back(back), HostStatus::ok);
      char buf[16];
      std::size_t got = 0;
      ASSERT_EQ(back->read(buf, sizeof buf, got), HostStatus::ok);
      EXPECT_EQ(std::string(buf, got), "first\n");
      EXPECT_EQ(f->publish("H.1"), HostStatus::ok);
      EXPECT_EQ(read_file(at("out/H.1")), "first\n");
    }
    {
      // The name is taken: nothing is replaced unless asked.
      std::unique_ptr<OutputFile> f;
      ASSERT_EQ(h.create_output(at("out"), f), HostStatus::ok);
      ASSERT_EQ(f->write("second", 6), HostStatus::ok);
      // A refused publish leaves the output usable: the same object then takes the name with
      // replace.
      EXPECT_EQ(f->publish("H.1"), HostStatus::exists);
      EXPECT_EQ(read_file(at("out/H.1")), "first\n");
      EXPECT_EQ(f->replace("H.1"), HostStatus::ok);
      EXPECT_EQ(read_file(at("out/H.1")), "second");
    }
    {
      ASSERT_EQ(symlink(at("target").c_str(), at("out/H.2").c_str()), 0);
      std::unique_ptr<OutputFile> f;
      ASSERT_EQ(h.create_output(at("out"), f), HostStatus::ok);
      ASSERT_EQ(f->write("new", 3), HostStatus::ok);
      EXPECT_EQ(f->publish("H.2"), HostStatus::exists);
      // The link itself is replaced, not written through. lstat below sees a regular file, and the
      // link's former target keeps its content.
      EXPECT_EQ(f->replace("H.2"), HostStatus::ok);
      struct stat st;
      ASSERT_EQ(lstat(at("out/H.2").c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(read_file(at("out/H.2")), "new");
      EXPECT_EQ(read_file(at("target")), "precious");
    }
    {
      // Goes out of scope without publish or replace, so its content must vanish and, in the
      // second round, its temporary name as well.
      std::unique_ptr<OutputFile> f;
      ASSERT_EQ(h.create_output(at("out"), f), HostStatus::ok);
      ASSERT_EQ(f->write("dropped", 7), HostStatus::ok);
    }
    DirListing entries;
    ASSERT_EQ(h.list_dir(at("out"), entries), HostStatus::ok);
    EXPECT_EQ(entries.size(), 4u);  // ".", "..", H.1 and H.2: no temporary left
    std::unique_ptr<OutputFile> f;
    EXPECT_NE(h.create_output(at("missing"), f), HostStatus::ok);
  }
}

// A merge's second look at its destination tells the file it read from
// one rewritten in place, one renamed over it, one removed; a link at the
// name is looked at itself.
TEST_F(PosixHostTest, AnOutputEntrysStampTellsWhetherItIsStillTheFileRead) {
  mkdir(at("out").c_str(), 0755);
  write_file(at("out/H.1"), "old\r\n");
  std::unique_ptr<ByteSource> entry;
  FileAttributes attributes;
  EntryStamp read, now;
  ASSERT_EQ(host.open_output_entry(at("out"), "H.1", entry, attributes, read), HostStatus::ok);
  EXPECT_EQ(read.state.size, 5u);
  ASSERT_EQ(host.output_entry_stamp(at("out"), "H.1", now), HostStatus::ok);
  EXPECT_EQ(now, read);
  // In place, at the same size: only the time, to the nanosecond, tells.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, at("out/H.1").c_str(), times, 0), 0);
  ASSERT_EQ(host.open_output_entry(at("out"), "H.1", entry, attributes, read), HostStatus::ok);
  times[1].tv_nsec = 123456790;
  ASSERT_EQ(utimensat(AT_FDCWD, at("out/H.1").c_str(), times, 0), 0);
  ASSERT_EQ(host.output_entry_stamp(at("out"), "H.1", now), HostStatus::ok);
  EXPECT_NE(now, read);
  // Renamed over, with the same size and time: the inode tells.
  ASSERT_EQ(host.open_output_entry(at("out"), "H.1", entry, attributes, read), HostStatus::ok);
  write_file(at("out/new"), "new\r\n");
  ASSERT_EQ(utimensat(AT_FDCWD, at("out/new").c_str(), times, 0), 0);
  ASSERT_EQ(rename(at("out/new").c_str(), at("out/H.1").c_str()), 0);
  ASSERT_EQ(host.output_entry_stamp(at("out"), "H.1", now), HostStatus::ok);
  EXPECT_EQ(now.state, read.state);
  EXPECT_NE(now, read);
  ASSERT_EQ(unlink(at("out/H.1").c_str()), 0);
  EXPECT_EQ(host.output_entry_stamp(at("out"), "H.1", now), HostStatus::not_found);
  write_file(at("target"), "old\r\n");
  // A link is not read through: its own stamp says whether it still stands.
  ASSERT_EQ(symlink(at("target").c_str(), at("out/H.1").c_str()), 0);
  entry.reset();
  ASSERT_EQ(host.open_output_entry(at("out"), "H.1", entry, attributes, read),
            HostStatus::link_stands);
  EXPECT_FALSE(entry);
  ASSERT_EQ(host.output_entry_stamp(at("out"), "H.1", now), HostStatus::ok);
  EXPECT_EQ(now, read);
}

TEST_F(PosixHostTest, TheOutputDirectoryIsHeldAndCleared) {
  mkdir(at("out").c_str(), 0755);
  // Only names of the form .hxf.number.number.tmp count as temporaries. The first two match; the
  // others have a letter for a number, one number too few, or another beginning.
  for (const char* name : {".hxf.123.4.tmp", ".hxf.1.2.tmp", ".hxf.x.1.tmp", ".hxf.1.tmp",
                           ".other", "H.1.hxf.1.1.tmp"})
    write_file(at("out/") + name, "");
  // The name matches, but it is a directory and has to survive the clearing.
  mkdir(at("out/.hxf.9.9.tmp").c_str(), 0755);
  std::unique_ptr<OutputDir> first, second;
  ASSERT_EQ(host.open_output_dir(at("out"), first), HostStatus::ok);
  ASSERT_EQ(host.open_output_dir(at("out"), second), HostStatus::ok);
  EXPECT_EQ(first->try_lock(), OutputDir::Lock::taken);
  // The lock belongs to the opened directory object, not to the process, so a second object in the
  // same process finds it busy.
  EXPECT_EQ(second->try_lock(), OutputDir::Lock::busy);
  first->remove_stale_temporaries();
  EXPECT_EQ(first->sync(), HostStatus::ok);
  // Destroying the holder releases the lock, which the second object can then take.
  first.reset();
  EXPECT_EQ(second->try_lock(), OutputDir::Lock::taken);
  DirListing entries;
  ASSERT_EQ(host.list_dir(at("out"), entries), HostStatus::ok);
  std::string got;
  for (std::size_t i = 0; i < entries.size(); ++i) got += std::string(entries[i].name) + " ";
  EXPECT_EQ(got, ". .. .hxf.1.tmp .hxf.9.9.tmp .hxf.x.1.tmp .other H.1.hxf.1.1.tmp ");
  EXPECT_EQ(host.open_output_dir(at("missing"), first), HostStatus::not_found);
}

TEST_F(PosixHostTest, TextFilesEndLinesInCrLfAndReadBackInTextMode) {
  std::unique_ptr<ByteSink> sink;
  ASSERT_EQ(host.open_append(at("log"), sink), HostStatus::ok);
  {
    TextWriter w(sink.get());
    w.write("one\ntwo\n");
    ASSERT_EQ(w.close(), HostStatus::ok);
  }
  ASSERT_EQ(host.open_append(at("log"), sink), HostStatus::ok);
  {
    TextWriter w(sink.get());
    w.write("three\n\x1atail");
    ASSERT_EQ(w.close(), HostStatus::ok);
  }
  EXPECT_EQ(read_file(at("log")), "one\r\ntwo\r\nthree\r\n\x1atail");
  std::unique_ptr<ByteSource> source;
  ASSERT_EQ(host.open_read(at("log"), source), HostStatus::ok);
  TextReader r(source.get(), EndMark::ends_text);
  std::string line, all;
  bool got = false;
  while (r.read_line(line, got) == HostStatus::ok && got) all += "[" + line + "]";
  EXPECT_EQ(all, "[one\n][two\n][three\n]");
  // A hold flow list goes on after one.
  ASSERT_EQ(host.open_read(at("log"), source), HostStatus::ok);
  TextReader list(source.get());
  all.clear();
  while (list.read_line(line, got) == HostStatus::ok && got) all += "[" + line + "]";
  EXPECT_EQ(all, "[one\n][two\n][three\n][tail]");
  EXPECT_EQ(host.open_read(at("absent"), source), HostStatus::not_found);
}

TEST(PosixHost, ProcessorsFollowTheAffinityMask) {
  PosixHost host;
  cpu_set_t set;
  // A pid of 0 asks for the calling thread's own mask.
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  // A process allowed on two of eight processors must get 2 here, not 8.
  EXPECT_EQ(host.processors(), CPU_COUNT(&set));
}
