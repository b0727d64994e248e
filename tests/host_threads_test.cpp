// The thread rules of host.h, held by the fake host: in every test of this
// binary, a run-thread-only call made from another thread fails the test
// that made it; the copier's workers and the move's helper threads keep to
// the calls any thread may make.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_host.h"
#include "run/run_driver.h"

namespace {

// Every test of the binary runs with the check on: this is made before
// any test runs.
const bool check_on = [] {
  FakeHost::report_wrong_thread = [](const std::string& call) {
    ADD_FAILURE() << call << " called off the run's thread";
  };
  return true;
}();

// What the run's thread holds before it hands work to another thread.
struct Held {
  std::unique_ptr<OutputDir> output;
  std::unique_ptr<TreeRoot> root;
};

void on_worker(FakeHost& host, Held& held, void (*call)(FakeHost&, Held&)) {
  std::thread worker([&] { call(host, held); });
  worker.join();
}

}  // namespace

// Each call, made from a thread that did not make the host: the fake
// reports exactly those the run's thread alone may make, once each, and
// the test that made them fails.
TEST(HostThreads, ARunThreadOnlyCallFromAnotherThreadFailsTheTest) {
  ASSERT_TRUE(check_on);
  struct Case {
    const char* call;
    bool run_thread_only;
    void (*make)(FakeHost&, Held&);
  } cases[] = {
      {"Host::out", true, [](FakeHost& h, Held&) { h.out("x"); }},
      {"Host::err", true, [](FakeHost& h, Held&) { h.err("x"); }},
      {"Host::now", true, [](FakeHost& h, Held&) { (void)h.now(); }},
      {"Host::open_read", true,
       [](FakeHost& h, Held&) {
         std::unique_ptr<ByteSource> f;
         (void)h.open_read("/C/BT/outbound/00010001.hlo", f);
       }},
      {"Host::list_dir", true,
       [](FakeHost& h, Held&) {
         DirListing l;
         (void)h.list_dir("/C/BT/outbound", l);
       }},
      {"Host::read_small", true,
       [](FakeHost& h, Held&) {
         std::string t;
         (void)h.read_small("/C/BT/outbound/00010001.hlo", t, 8);
       }},
      {"Host::output_entry_stamp", true,
       [](FakeHost& h, Held&) {
         EntryStamp s;
         (void)h.output_entry_stamp("/D/out", "H.x", s);
       }},
      {"Host::process_alive", true, [](FakeHost& h, Held&) { (void)h.process_alive(1); }},
      {"Host::open_tree_root", true,
       [](FakeHost& h, Held&) {
         std::unique_ptr<TreeRoot> r;
         (void)h.open_tree_root("/C/BT", r);
       }},
      // A worker may make a copy but not name it.
      {"OutputFile::publish", true,
       [](FakeHost& h, Held&) {
         std::unique_ptr<OutputFile> f;
         if (h.create_output("/D/out", f) == HostStatus::ok) (void)f->publish("H.x");
       }},
      {"OutputFile::take_attributes", true,
       [](FakeHost& h, Held&) {
         std::unique_ptr<OutputFile> f;
         if (h.create_output("/D/out", f) == HostStatus::ok) (void)f->take_attributes({});
       }},
      {"OutputDir::sync", true, [](FakeHost&, Held& held) { (void)held.output->sync(); }},
      {"TreeRoot::sync", true, [](FakeHost&, Held& held) { (void)held.root->sync(); }},
      // What a worker does to copy and claim a step, and a helper thread
      // of the move's finish to remove its claim.
      {"Host::open_regular", false,
       [](FakeHost& h, Held&) {
         std::unique_ptr<ByteSource> f;
         (void)h.open_regular("/C/BT/outbound/00010001.hlo", f);
       }},
      {"Host::create_output", false,
       [](FakeHost& h, Held&) {
         std::unique_ptr<OutputFile> f;
         if (h.create_output("/D/out", f) != HostStatus::ok) return;
         std::unique_ptr<ByteSource> back;
         (void)f->write("a\r\n", 3);
         (void)f->read_back(back);
         (void)f->truncate(1);
         f->start_writeback();
       }},
      {"Host::make_flag", false,
       [](FakeHost& h, Held&) { (void)h.make_flag("/C/BT/outbound", "00010001.bsy", "1\n"); }},
      {"Host::entry_type", false,
       [](FakeHost& h, Held&) {
         EntryType t;
         (void)h.entry_type("/C/BT/outbound/00010001.bsy", t);
       }},
      {"Host::flag_stamp", false,
       [](FakeHost& h, Held&) {
         EntryStamp s;
         (void)h.flag_stamp("/C/BT/outbound/00010001.hlo", s);
       }},
      {"Host::rename_no_replace", false,
       [](FakeHost& h, Held&) {
         (void)h.rename_no_replace("/C/BT/outbound/00010001.hlo",
                                   "/C/BT/outbound/00010001.hlo.hxfmove");
       }},
      {"Host::remove_file", false,
       [](FakeHost& h, Held&) { (void)h.remove_file("/C/BT/outbound/00010001.hlo"); }},
      {"Host::process_id", false, [](FakeHost& h, Held&) { (void)h.process_id(); }},
      {"Host::node_name", false, [](FakeHost& h, Held&) { (void)h.node_name(); }},
      {"Host::changed_at", false,
       [](FakeHost& h, Held&) {
         FileState s;
         (void)h.changed_at("/C/BT/outbound/00010001.hlo", s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    FakeHost host;
    host.add_file("/C/BT/outbound/00010001.hlo", "a\n");
    host.add_dir("/D/out");
    Held held;
    ASSERT_EQ(host.open_output_dir("/D/out", held.output), HostStatus::ok);
    ASSERT_EQ(host.open_tree_root("/C/BT", held.root), HostStatus::ok);
    if (c.run_thread_only) {
      EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(on_worker(host, held, c.make),
                                             std::string(c.call) + " called off the run's thread");
      EXPECT_EQ(host.wrong_thread_calls, std::vector<std::string>{c.call});
    } else {
      on_worker(host, held, c.make);
      EXPECT_TRUE(host.wrong_thread_calls.empty());
      EXPECT_EQ(host.off_thread_calls.count(c.call), 1u);
    }
  }
}

// A move of enough flow files that its finish removes the claims on
// helper threads, copied by four workers: no call breaks a rule, and the
// workers' calls were made off the run's thread, where they were checked.
TEST(HostThreads, TheCopiersWorkersAndTheMovesHelpersKeepToTheRules) {
  FakeHost host;
  host.add_file("/work/HOLDXFER.CTL", "ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n");
  host.add_dir("/D/plume/mailer/outbound_mail");
  // Past 256 claims for each thread that removes them.
  for (int n = 0; n < 1200; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "0001%04x.hlo", n);
    host.add_file(std::string("/C/BT/outbound/") + name, "line\n");
  }
  host.env["HOLDXFER_JOBS"] = "4";
  std::vector<std::string> args = {"holdxfer", "--move", "/work/HOLDXFER.CTL"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  EXPECT_EQ(run_holdxfer(host, static_cast<int>(argv.size()), argv.data()), 0) << host.err_text;
  std::size_t outputs = 0, left = 0;
  for (const auto& f : host.files) {
    outputs += f.first.compare(0, 30, "/D/plume/mailer/outbound_mail/") == 0;
    left += f.first.compare(0, 15, "/C/BT/outbound/") == 0;
  }
  EXPECT_EQ(outputs, 1200u);
  EXPECT_EQ(left, 0u);
  EXPECT_TRUE(host.wrong_thread_calls.empty());
  for (const char* call : {"Host::open_regular", "Host::create_output", "Host::make_flag",
                           "Host::entry_type", "Host::rename_no_replace", "Host::remove_file",
                           "Host::process_id", "Host::node_name"})
    EXPECT_EQ(host.off_thread_calls.count(call), 1u) << call;
}
