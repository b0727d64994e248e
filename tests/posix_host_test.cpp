#include "host/posix_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
    char tmpl[] = "/tmp/hxhost.XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~ScopedTempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    (void)std::system(cmd.c_str());
  }
};

void write_file(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct PosixHostTest : ::testing::Test {
  ScopedTempDir tmp;
  PosixHost host;
  void SetUp() override { setenv("HOLDXFER_DRIVE_X", tmp.path.c_str(), 1); }
  void TearDown() override { unsetenv("HOLDXFER_DRIVE_X"); }
  std::string at(const std::string& rel) { return tmp.path + "/" + rel; }
  std::string resolved(const std::string& path) {
    std::string out;
    EXPECT_EQ(host.resolve(path, out), HostStatus::ok) << path;
    return out;
  }
};

}  // namespace

TEST_F(PosixHostTest, MapsDrivesSeparatorsAndLetterCase) {
  mkdir(at("BT").c_str(), 0755);
  mkdir(at("BT/outbound").c_str(), 0755);
  mkdir(at("BT/OUTBOUND").c_str(), 0755);
  mkdir(at("BT/Outbound.002").c_str(), 0755);

  EXPECT_TRUE(host.drive_mapped('x'));
  EXPECT_FALSE(host.drive_mapped('Y'));
  std::string out;
  EXPECT_EQ(host.resolve("Y:\\BT", out), HostStatus::not_found);

  EXPECT_EQ(resolved("X:\\BT\\OUTBOUND"), at("BT/OUTBOUND"));
  EXPECT_EQ(resolved("x:/BT//outbound"), at("BT/outbound"));
  EXPECT_EQ(resolved("X:bt\\OutBound"), at("BT/OUTBOUND"));  // first in sorted order
  EXPECT_EQ(resolved("X:\\bt\\OUTBOUND.002"), at("BT/Outbound.002"));
  EXPECT_EQ(resolved("X:\\bt\\new\\Deeper"), at("BT/new/Deeper"));
  EXPECT_EQ(resolved("X:\\bt\\H.2.1.1.0.FidoNet"), at("BT/H.2.1.1.0.FidoNet"));
  EXPECT_EQ(resolved("X:"), tmp.path);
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
  ASSERT_EQ(symlink("Sub", at("d/link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", at("d/dangling").c_str()), 0);
  std::vector<DirEntry> entries;
  ASSERT_EQ(host.list_dir(at("d"), entries), HostStatus::ok);
  std::string got;
  for (const DirEntry& e : entries) got += e.name + (e.is_dir ? "/ " : " ");
  EXPECT_EQ(got, "./ ../ A a b dangling link/ Sub/ ");
  EXPECT_EQ(host.list_dir(at("none"), entries), HostStatus::not_found);
}

TEST_F(PosixHostTest, OutputAppearsOnlyWhenPublishedAndReplacesALink) {
  write_file(at("target"), "precious");
  mkdir(at("out").c_str(), 0755);
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed file" : "temporary name");
    PosixHost h(unnamed);
    unlink(at("out/H.1").c_str());
    ASSERT_EQ(symlink(at("target").c_str(), at("out/H.1").c_str()), 0);
    for (const char* text : {"new", "newer"}) {
      std::unique_ptr<OutputFile> f;
      ASSERT_EQ(h.create_output(at("out"), f), HostStatus::ok);
      ASSERT_EQ(f->write(text, std::strlen(text)), HostStatus::ok);
      ASSERT_EQ(f->close(), HostStatus::ok);
      ASSERT_EQ(f->publish("H.1"), HostStatus::ok);
      struct stat st;
      ASSERT_EQ(lstat(at("out/H.1").c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(read_file(at("out/H.1")), text);
    }
    {
      std::unique_ptr<OutputFile> f;
      ASSERT_EQ(h.create_output(at("out"), f), HostStatus::ok);
      ASSERT_EQ(f->write("dropped", 7), HostStatus::ok);
    }
    EXPECT_EQ(read_file(at("target")), "precious");
    std::vector<DirEntry> entries;
    ASSERT_EQ(h.list_dir(at("out"), entries), HostStatus::ok);
    EXPECT_EQ(entries.size(), 3u);  // ".", ".." and H.1: no temporary left
    std::unique_ptr<OutputFile> f;
    EXPECT_NE(h.create_output(at("missing"), f), HostStatus::ok);
  }
}

TEST_F(PosixHostTest, TextFilesEndLinesInCrLfAndReadBackInTextMode) {
  std::unique_ptr<ByteSink> sink;
  ASSERT_EQ(host.open_append(at("log"), sink), HostStatus::ok);
  {
    TextWriter w(std::move(sink));
    w.write("one\ntwo\n");
    ASSERT_EQ(w.close(), HostStatus::ok);
  }
  ASSERT_EQ(host.open_append(at("log"), sink), HostStatus::ok);
  {
    TextWriter w(std::move(sink));
    w.write("three\n\x1atail");
  }
  EXPECT_EQ(read_file(at("log")), "one\r\ntwo\r\nthree\r\n\x1atail");
  std::unique_ptr<ByteSource> source;
  ASSERT_EQ(host.open_read(at("log"), source), HostStatus::ok);
  TextReader r(std::move(source));
  std::string line, all;
  bool got = false;
  while (r.read_line(line, got) == HostStatus::ok && got) all += "[" + line + "]";
  EXPECT_EQ(all, "[one\n][two\n][three\n]");
  EXPECT_EQ(host.open_read(at("absent"), source), HostStatus::not_found);
}
