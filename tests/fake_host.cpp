/*
 * Keeps a whole host in memory: files, directories, links and times live in maps and sets of one
 * object, and the readers, writers and directory handles it gives out work on those same tables. A
 * call notes or checks its thread first, then, where it touches shared tables, takes the mutex mu
 * and looks for a planned fault before it changes anything. Output bytes stay private to their
 * output object until publish or replace puts them into the file table under a name. Other tables
 * plan changes made in the middle of a run, such as text added during a sync or a naming. Since mu
 * cannot be locked twice by one thread, helpers that lock it are called with it free.
 */
#include "fake_host.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// "/D/out" gives "/D", while "/D" and a name with no slash both give "/". That common end is what
// stops the climb in add_dir.
std::string parent_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// Reads from its own copy of the data, taken when it was made, so a file that changes in the
// host's table afterwards does not change what an open reader delivers.
class FakeSource : public ByteSource {
 public:
  FakeSource(std::string data, std::size_t fail_after, FileState state = {},
             std::function<void()> at_end = nullptr)
      : data_(std::move(data)), fail_after_(fail_after), state_(state),
        at_end_(std::move(at_end)) {}
  bool opened_state(FileState& state) const override {
    state = state_;
    return true;
  }
  HostStatus read(char* buf, std::size_t cap, std::size_t& got) override {
    // The fault is tested before the end of the data. With 20 bytes and a limit of 10 the reads
    // give 7, then 3, then EIO; a limit equal to the size turns the read that would report the end
    // into EIO.
    if (pos_ >= fail_after_) return HostStatus::from_errno(EIO);
    // Small reads, so that text crosses chunk edges.
    got = std::min({cap, data_.size() - pos_, std::size_t{7}, fail_after_ - pos_});
    std::memcpy(buf, data_.data() + pos_, got);
    pos_ += got;
    // The action runs on the read that returns nothing, not on the one that delivers the last
    // bytes. It locks the host's mu, so the reader must be used with that mutex free. Clearing it
    // keeps a further read at the end from running it again.
    if (got == 0 && at_end_) {
      at_end_();
      at_end_ = nullptr;
    }
    return HostStatus::ok;
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
  std::size_t fail_after_;
  FileState state_;
  std::function<void()> at_end_;  // once, at the end of the data
};

// Has no buffer: each write lands in the host's file at once, so a reader opened after it sees the
// text even before close.
class FakeAppend : public ByteSink {
 public:
  FakeAppend(FakeHost& host, std::string path) : host_(host), path_(std::move(path)) {}
  HostStatus write(const char* d, std::size_t n) override {
    std::lock_guard<std::mutex> lock(host_.mu);
    host_.files[path_].append(d, n);
    return HostStatus::ok;
  }
  HostStatus close() override { return HostStatus::ok; }

 private:
  FakeHost& host_;
  std::string path_;
};

}  // namespace

// Gathers an output's bytes in data_, where the host's file table does not show them until name_it
// runs. The host's outputs_open counts outputs that are neither named nor destroyed: the
// constructor raises it, and either name_it or the destructor lowers it, with done_ keeping the
// two from both doing so.
class FakeOutput : public OutputFile {
 public:
  FakeOutput(FakeHost& host, std::string dir, std::size_t fail_after)
      : host_(host), dir_(std::move(dir)), fail_after_(fail_after) {
    // No lock is taken here because create_output already holds mu while it constructs the object;
    // locking again would deadlock.
    ++host_.outputs_open;
  }
  ~FakeOutput() override {
    use("OutputFile::~OutputFile");
    std::lock_guard<std::mutex> lock(host_.mu);
    if (!done_) --host_.outputs_open;
  }
  HostStatus write(const char* d, std::size_t n) override {
    use("OutputFile::write");
    // A write that would pass the limit is refused whole. With a limit of 10 and 8 bytes held, 3
    // more give ENOSPC and the 8 stay as they were. A limit of npos means no planned fault.
    if (data_.size() + n > fail_after_) return HostStatus::from_errno(ENOSPC);
    data_.append(d, n);
    return HostStatus::ok;
  }
  HostStatus close() override {
    use("OutputFile::close");
    return HostStatus::ok;
  }
  void start_writeback() override { use("OutputFile::start_writeback"); }
  // Gives the output its name only where nothing stands yet. A refusal leaves done_ unset, so the
  // same output can still be published under another name or put in place with replace.
  HostStatus publish(const std::string& name) override {
    use("OutputFile::publish");
    host_.run_thread_only("OutputFile::publish");
    // Outside the lock: the workers go on copying meanwhile.
    if (host_.publish_pause_us > 0)
      std::this_thread::sleep_for(std::chrono::microseconds(host_.publish_pause_us));
    std::lock_guard<std::mutex> lock(host_.mu);
    std::string path = dir_ + "/" + name;
    // An output takes one name in its life, so a second publish or replace fails here as a planned
    // fault does.
    if (done_ || host_.fail_publish.count(path)) return HostStatus::from_errno(EIO);
    // The planned entry is put in place before the test for a standing one, so this publish finds
    // the name taken although an earlier look found it free. The plan is then erased, so it acts
    // once; a planned failure above returns first and leaves it waiting.
    auto appearing = host_.appear_at_publish.find(path);
    if (appearing != host_.appear_at_publish.end()) {
      if (appearing->second.type == EntryType::regular)
        host_.files[path] = appearing->second.text;
      else if (appearing->second.type == EntryType::directory)
        host_.dirs.insert(path);
      else
        host_.special[path] = appearing->second.type;
      host_.appear_at_publish.erase(appearing);
    }
    if (host_.files.count(path) || host_.special.count(path) || host_.dirs.count(path))
      return HostStatus(HostStatus::exists, EEXIST);
    name_it(path);
    return HostStatus::ok;
  }
  // Unlike publish, takes the place of a regular file or a special entry; a directory of that name
  // is refused. The special entry must be erased, since entry_type looks there first and would go
  // on reporting the old kind.
  HostStatus replace(const std::string& name) override {
    use("OutputFile::replace");
    host_.run_thread_only("OutputFile::replace");
    std::lock_guard<std::mutex> lock(host_.mu);
    std::string path = dir_ + "/" + name;
    if (done_ || host_.fail_publish.count(path)) return HostStatus::from_errno(EIO);
    if (host_.dirs.count(path)) return HostStatus::from_errno(EISDIR);
    host_.special.erase(path);
    name_it(path);
    return HostStatus::ok;
  }
  // The source gets a copy of the bytes gathered so far, so later writes or a truncate do not show
  // in it. It carries no planned read fault.
  HostStatus read_back(std::unique_ptr<ByteSource>& source) override {
    use("OutputFile::read_back");
    source = std::make_unique<FakeSource>(data_, std::string::npos);
    return HostStatus::ok;
  }
  HostStatus truncate(std::uint64_t length) override {
    use("OutputFile::truncate");
    // Can shorten but not extend: with 5 bytes held, a length of 3 leaves 3, and a length of 9
    // leaves the 5 and still returns ok.
    if (length < data_.size()) data_.resize(length);
    return HostStatus::ok;
  }
  // Holds the attributes until name_it records them under the final path. The planned fault is
  // keyed by directory, not by file name, and leaves attributes taken earlier in force.
  HostStatus take_attributes(const FileAttributes& attributes) override {
    use("OutputFile::take_attributes");
    host_.run_thread_only("OutputFile::take_attributes");
    std::lock_guard<std::mutex> lock(host_.mu);
    if (host_.fail_attributes.count(dir_)) return HostStatus::from_errno(EPERM);
    attributes_ = attributes;
    has_attributes_ = true;
    return HostStatus::ok;
  }

 private:
  // The shared last step of publish and replace. The caller must hold the host's mu and have
  // settled whether the name may be taken, because what stands in the file table is overwritten
  // here without a test.
  void name_it(const std::string& path) {
    // The plan is keyed by the path being named, but the file that grows is the one the plan
    // names, which may be another. This comes before the new data is stored, so text aimed at the
    // path itself would be overwritten below. Raising the time makes the growth visible in that
    // file's stamp.
    auto appending = host_.append_at_naming.find(path);
    if (appending != host_.append_at_naming.end()) {
      host_.files[appending->second.first] += appending->second.second;
      ++host_.mtimes[appending->second.first];
      host_.append_at_naming.erase(appending);
    }
    // An output without attributes must also clear those of the file it replaces, or
    // open_output_entry would report the old file's attributes for the new one.
    if (has_attributes_)
      host_.attributes[path] = attributes_;
    else
      host_.attributes.erase(path);
    host_.files[path] = data_;
    // A new inode number for each naming lets a stamp tell the new file from the old one even when
    // size and time are equal; the path's recorded time is not touched here.
    host_.inodes[path] = ++host_.last_inode;
    host_.published.push_back(path);
    done_ = true;
    --host_.outputs_open;
  }
  // One thread at a time uses the file (files.h): the thread that created
  // it until the run's thread first uses it, and the run's thread after.
  void use(const char* call) {
    std::thread::id me = std::this_thread::get_id();
    if (me == host_.run_thread) {
      // The handover is one way: handed_ does not go back to false, so a worker that created the
      // file breaks the rule if it uses it after the run's thread has. For an output created on
      // the run's thread this branch answers every call made there.
      handed_ = true;
      return;
    }
    if (me == creator_ && !handed_) return;
    host_.break_rule(call, "called on a thread that does not hold the file");
  }

  FakeHost& host_;
  const std::thread::id creator_ = std::this_thread::get_id();
  // Atomic because the creating thread may read it while the run's thread sets it, and use takes
  // no lock.
  std::atomic<bool> handed_{false};
  std::string dir_;
  std::string data_;
  std::size_t fail_after_;
  FileAttributes attributes_;
  bool has_attributes_ = false;
  bool done_ = false;
};

// Stands for one output directory. Whether it is locked is kept in the host's table by path, so
// two handles on the same directory see the same state.
class FakeOutputDir : public OutputDir {
 public:
  FakeOutputDir(FakeHost& host, std::string dir) : host_(host), dir_(std::move(dir)) {}
  Lock try_lock() override {
    host_.run_thread_only("OutputDir::try_lock");
    std::lock_guard<std::mutex> lock(host_.mu);
    // Busy comes from the table alone. Taking the lock records nothing, so a second try on a free
    // directory is also answered with taken.
    return host_.locked.count(dir_) ? Lock::busy : Lock::taken;
  }
  // Returns at once where a real lock would wait; after it, try_lock on this directory answers
  // taken.
  HostStatus lock() override {
    host_.run_thread_only("OutputDir::lock");
    std::lock_guard<std::mutex> lock(host_.mu);
    host_.locked.erase(dir_);  // the other run ends
    return HostStatus::ok;
  }
  void remove_stale_temporaries() override {
    host_.run_thread_only("OutputDir::remove_stale_temporaries");
    std::lock_guard<std::mutex> lock(host_.mu);
    // Just notes which directory was asked for; no entry of the file table is removed.
    host_.removed_temporaries.push_back(dir_);
  }
  HostStatus sync() override {
    host_.run_thread_only("OutputDir::sync");
    std::lock_guard<std::mutex> lock(host_.mu);
    // Counted before the outcome is known, so syncs includes those that fail.
    ++host_.syncs;
    // These appends stay planned and happen again at every sync, whatever directory it is for,
    // unlike the one tied to a naming, which is used up. They are made even when the sync then
    // reports failure.
    for (const auto& a : host_.append_at_sync) {
      host_.files[a.first] += a.second;
      ++host_.mtimes[a.first];
    }
    return host_.fail_sync ? HostStatus::from_errno(EIO) : HostStatus::ok;
  }

 private:
  FakeHost& host_;
  std::string dir_;
};

// Shared by all hosts. While it is null a broken thread rule is still recorded in
// wrong_thread_calls, but nothing is told of it at that moment.
void (*FakeHost::report_wrong_thread)(const std::string& call) = nullptr;

// Records the call and then returns, so the offending call goes on and gives its normal result.
// The inner block frees thread_mu before the hook runs, so the hook does not run under that lock.
void FakeHost::break_rule(const char* call, const char* rule) {
  {
    std::lock_guard<std::mutex> lock(thread_mu);
    wrong_thread_calls.emplace_back(call);
  }
  if (report_wrong_thread) report_wrong_thread(std::string(call) + " " + rule);
}

void FakeHost::run_thread_only(const char* call) {
  if (std::this_thread::get_id() == run_thread) return;
  break_rule(call, "called off the run's thread");
}

// For calls allowed on every thread. It notes the names of those made off the run's thread, once
// each however often they are made, and leaves no trace of calls on the run's thread.
void FakeHost::any_thread(const char* call) {
  if (std::this_thread::get_id() == run_thread) return;
  std::lock_guard<std::mutex> lock(thread_mu);
  off_thread_calls.insert(call);
}

// Reads untrusted_links without locking; the callers here hold mu. Links are refused only when the
// host plays root.
bool FakeHost::behind_untrusted_link(const std::string& path) const {
  if (!root) return false;
  // Matches the link itself and what lies below it. With "/D/l" listed, "/D/l" and "/D/l/x" match
  // but "/D/lx" does not, because the comparison includes the slash.
  for (const std::string& link : untrusted_links)
    if (path == link || path.compare(0, link.size() + 1, link + "/") == 0) return true;
  return false;
}

// Also creates the directories above the file, so the path can be listed and its neighbours
// created. It takes no lock, so no other thread may be using the host's tables at that time.
void FakeHost::add_file(const std::string& path, const std::string& data) {
  files[path] = data;
  add_dir(parent_of(path));
}

void FakeHost::add_dir(const std::string& path) {
  // "/D/out" adds "/D/out" and "/D". The root itself is not entered, which is why open_append has
  // to allow a parent of "/" separately.
  for (std::string d = path; d != "/"; d = parent_of(d)) dirs.insert(d);
}

void FakeHost::out(std::string_view text) {
  run_thread_only("Host::out");
  std::lock_guard<std::mutex> lock(mu);
  out_text.append(text);
}

void FakeHost::err(std::string_view text) {
  run_thread_only("Host::err");
  std::lock_guard<std::mutex> lock(mu);
  err_text.append(text);
}

bool FakeHost::out_is_terminal() {
  run_thread_only("Host::out_is_terminal");
  return terminal;
}

void FakeHost::flush_out() { run_thread_only("Host::flush_out"); }

std::time_t FakeHost::now() {
  run_thread_only("Host::now");
  return clock;
}

long long FakeHost::monotonic_ms() {
  run_thread_only("Host::monotonic_ms");
  // Derived from the same clock as now, so the two move together in whole seconds: a clock of 5
  // gives 5000.
  return clock * 1000;
}

void FakeHost::local_time(std::time_t t, std::tm& tm) {
  run_thread_only("Host::local_time");
  ++local_time_calls;
  // Uses UTC as the local time, so results do not depend on the time zone of the machine that runs
  // the tests.
  gmtime_r(&t, &tm);
}

std::string FakeHost::environment(const std::string& name) {
  run_thread_only("Host::environment");
  auto it = env.find(name);
  // An unset variable and one set to nothing look the same to the caller.
  return it == env.end() ? std::string() : it->second;
}

int FakeHost::processors() {
  run_thread_only("Host::processors");
  return cpus;
}

int FakeHost::descriptor_limit() {
  run_thread_only("Host::descriptor_limit");
  return descriptors;
}

HostStatus FakeHost::current_directory(std::string& dir) {
  run_thread_only("Host::current_directory");
  dir = cwd;
  return HostStatus::ok;
}

bool FakeHost::drive_mapped(char letter) {
  run_thread_only("Host::drive_mapped");
  // The letter is raised to upper case before the lookup, so the drives set must hold capitals.
  return drives.count(ascii_upper(letter)) > 0;
}

// Turns a DOS path into a host path by text alone, without asking whether it exists. "c:\BT\"
// becomes "/C/BT", "C:x" becomes "/C/x" and "C:" becomes "/C". A path without a drive only has its
// slashes turned and those at the end cut, down to a single "/".
HostStatus FakeHost::resolve(const std::string& path, std::string& host_path) {
  run_thread_only("Host::resolve");
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.size() >= 2 && p[1] == ':') {
    // An unmapped drive returns before host_path is written, so the caller's string keeps its old
    // value.
    if (!drive_mapped(p[0])) return HostStatus::not_found;
    std::string rest = p.substr(2);
    p = std::string("/") + ascii_upper(p[0]) + (rest.empty() || rest[0] == '/' ? "" : "/") +
        rest;
  }
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  host_path = p;
  return HostStatus::ok;
}

HostStatus FakeHost::open_read(const std::string& host_path,
                               std::unique_ptr<ByteSource>& file) {
  run_thread_only("Host::open_read");
  return open_file(host_path, file);
}

// open_read and open_regular open alike here; each keeps its own thread
// rule.
HostStatus FakeHost::open_file(const std::string& host_path,
                               std::unique_ptr<ByteSource>& file) {
  // Locks mu itself, so callers must have released it.
  std::lock_guard<std::mutex> lock(mu);
  // Logged before any test, so opened also lists the attempts that fail.
  opened.push_back(host_path);
  auto it = files.find(host_path);
  if (it == files.end()) return special.count(host_path) ? HostStatus::not_regular
                                                         : HostStatus::from_errno(ENOENT);
  // Tested after existence: a missing file gives ENOENT even if a failed open is planned for it.
  if (fail_open.count(host_path)) return HostStatus::from_errno(EACCES);
  auto f = fail_read.find(host_path);
  FileState state;
  state.size = it->second.size();
  auto m = mtimes.find(host_path);
  // Times are kept in seconds and a missing one counts as 0. The cast comes before the
  // multiplication so that the product is worked out in 64 bits.
  state.mtime_ns = static_cast<std::int64_t>(m == mtimes.end() ? 0 : m->second) * 1000000000;
  std::function<void()> at_end;
  auto w = write_at_end_of_read.find(host_path);
  if (w != write_at_end_of_read.end()) {
    // Holds its own copy of the plan, and the table keeps the entry, so each reader opened on this
    // path acts once at its own end. The file changed may be a different one from the file read.
    at_end = [this, writing = w->second] {
      std::lock_guard<std::mutex> held(mu);
      if (writing.removes) {
        files.erase(writing.file);
        return;
      }
      files[writing.file] += writing.text;
      std::time_t& t = mtimes[writing.file];
      // The new time lies past both the clock and the old time: with the clock at 100 and no time
      // recorded it becomes 160, and a second change makes it 220.
      t = std::max(t, clock) + 60;
    };
  }
  file = std::make_unique<FakeSource>(
      it->second, f == fail_read.end() ? std::string::npos : f->second, state, std::move(at_end));
  return HostStatus::ok;
}

HostStatus FakeHost::open_regular(const std::string& host_path,
                                  std::unique_ptr<ByteSource>& file) {
  any_thread("Host::open_regular");
  {
    // The block ends before open_file is called, because that locks the same mutex.
    std::lock_guard<std::mutex> lock(mu);
    if (behind_untrusted_link(host_path)) return HostStatus(HostStatus::untrusted_link);
    if (root && foreign_hard_links.count(host_path))
      return HostStatus(HostStatus::foreign_hard_link);
  }
  return open_file(host_path, file);
}

// The order of the tests decides which error a path with several obstacles reports; for one behind
// an untrusted link, the link is named before a missing parent directory.
HostStatus FakeHost::open_append(const std::string& host_path,
                                 std::unique_ptr<ByteSink>& file) {
  run_thread_only("Host::open_append");
  std::lock_guard<std::mutex> lock(mu);
  auto s = special.find(host_path);
  if (s != special.end() && s->second == EntryType::other) return HostStatus::not_regular;
  if (behind_untrusted_link(host_path)) return HostStatus(HostStatus::untrusted_link);
  if (!dirs.count(parent_of(host_path)) && parent_of(host_path) != "/")
    return HostStatus::from_errno(ENOENT);
  if (root && foreign_hard_links.count(host_path))
    return HostStatus(HostStatus::foreign_hard_link);
  if (dirs.count(host_path)) return HostStatus::from_errno(EISDIR);
  // An existing file needs only itself to be writable; a new one needs its directory to be.
  if (read_only.count(host_path) || (!files.count(host_path) && read_only.count(parent_of(host_path))))
    return HostStatus::from_errno(EACCES);
  // Creates an empty file if there is none, so it exists from the open on even if nothing is
  // written. Existing text is kept.
  files[host_path];
  file = std::make_unique<FakeAppend>(*this, host_path);
  return HostStatus::ok;
}

HostStatus FakeHost::create_output(const std::string& host_dir,
                                   std::unique_ptr<OutputFile>& file) {
  any_thread("Host::create_output");
  std::lock_guard<std::mutex> lock(mu);
  if (behind_untrusted_link(host_dir)) return HostStatus(HostStatus::untrusted_link);
  if (!dirs.count(host_dir)) return HostStatus::from_errno(ENOENT);
  if (read_only.count(host_dir)) return HostStatus::from_errno(EACCES);
  // The write limit is planned per directory, so each output created there gets it and counts its
  // own bytes against it.
  auto f = fail_write.find(host_dir);
  file = std::make_unique<FakeOutput>(
      *this, host_dir, f == fail_write.end() ? std::string::npos : f->second);
  return HostStatus::ok;
}

HostStatus FakeHost::open_output_dir(const std::string& host_dir,
                                     std::unique_ptr<OutputDir>& dir) {
  run_thread_only("Host::open_output_dir");
  std::lock_guard<std::mutex> lock(mu);
  if (behind_untrusted_link(host_dir)) return HostStatus(HostStatus::untrusted_link);
  if (!dirs.count(host_dir)) return HostStatus::from_errno(ENOENT);
  dir = std::make_unique<FakeOutputDir>(*this, host_dir);
  return HostStatus::ok;
}

HostStatus FakeHost::output_entry_type(const std::string& host_dir, const std::string& name,
                                       EntryType& type) {
  run_thread_only("Host::output_entry_type");
  return entry_type(host_dir + "/" + name, type);
}

HostStatus FakeHost::open_output_entry(const std::string& host_dir, const std::string& name,
                                       std::unique_ptr<ByteSource>& file,
                                       FileAttributes& attributes, EntryStamp& stamp) {
  run_thread_only("Host::open_output_entry");
  std::string path = host_dir + "/" + name;
  {
    // A link there is not read through: it counts as absent.
    std::lock_guard<std::mutex> lock(mu);
    if (behind_untrusted_link(host_dir)) return HostStatus(HostStatus::untrusted_link);
    // The stamp is filled even though the call does not return ok, so the caller can later tell
    // whether the same link still stands. No source is opened in this case.
    auto s = special.find(path);
    if (s != special.end() && s->second == EntryType::symlink) {
      stamp = stamp_of(path);
      return HostStatus(HostStatus::link_stands);
    }
  }
  // Called between two locked stretches because it takes mu itself.
  HostStatus st = open_file(path, file);
  std::lock_guard<std::mutex> lock(mu);
  auto it = this->attributes.find(path);
  // The parameter hides the member of the same name, hence this->. The attributes are filled in
  // whether or not the open succeeded; the stamp only when it did.
  attributes = it == this->attributes.end() ? FileAttributes{0644, 0, 0} : it->second;
  if (st == HostStatus::ok) stamp = stamp_of(path);
  return st;
}

// The caller holds mu. Unrecorded values count as 0, so a file set up with add_file has inode 0
// until a naming or a planned rewrite gives it a number.
EntryStamp FakeHost::stamp_of(const std::string& path) {
  EntryStamp stamp;
  auto inode = inodes.find(path);
  stamp.inode = inode == inodes.end() ? 0 : inode->second;
  auto file = files.find(path);
  stamp.state.size = file == files.end() ? 0 : file->second.size();
  auto m = mtimes.find(path);
  stamp.state.mtime_ns = static_cast<std::int64_t>(m == mtimes.end() ? 0 : m->second) * 1000000000;
  return stamp;
}

// Applies any planned rewrite first and stamps the entry afterwards, so the caller sees the state
// after the change, as if another process had acted just before the look.
HostStatus FakeHost::output_entry_stamp(const std::string& host_dir, const std::string& name,
                                        EntryStamp& stamp) {
  run_thread_only("Host::output_entry_stamp");
  std::string path = host_dir + "/" + name;
  {
    std::lock_guard<std::mutex> lock(mu);
    looked.push_back(path);
    auto w = rewrite_at_look.find(path);
    // Counts down the looks that are to pass unchanged: with skip at 2, the first two looks see
    // the old file and the third sees the change.
    if (w != rewrite_at_look.end() && w->second.skip > 0) {
      --w->second.skip;
    } else if (w != rewrite_at_look.end()) {
      Rewriting& r = w->second;
      if (r.removes) {
        files.erase(path);
        inodes.erase(path);
      } else if (r.to_link) {
        files.erase(path);
        special[path] = EntryType::symlink;
        inodes[path] = ++last_inode;
      } else {
        files[path] += r.adds;
        ++mtimes[path];
        // A rewrite in place keeps the inode, so only size and time show it; otherwise the file
        // also looks like a new one put under the old name.
        if (!r.in_place) inodes[path] = ++last_inode;
      }
      // A count of 2 changes the file at two looks and then drops the plan; a count that starts at
      // 0 changes it at every look. The erase comes last because r refers into the erased entry.
      if (r.times > 0 && --r.times == 0) rewrite_at_look.erase(w);
    }
  }
  EntryType type;
  // A rewrite that removed the file ends here with ENOENT, and the caller's stamp is left as it
  // was.
  HostStatus st = entry_type(path, type);
  if (st != HostStatus::ok) return st;
  std::lock_guard<std::mutex> lock(mu);
  stamp = stamp_of(path);
  return HostStatus::ok;
}

HostStatus FakeHost::list_dir(const std::string& host_path, DirListing& entries) {
  run_thread_only("Host::list_dir");
  std::lock_guard<std::mutex> lock(mu);
  listed.push_back(host_path);
  if (behind_untrusted_link(host_path)) {
    // Empties the listing so that a refused directory does not leave entries of an earlier one in
    // the caller's hands.
    entries.clear();
    return HostStatus(HostStatus::untrusted_link);
  }
  return list_entries(host_path, entries);
}

namespace {

// A path as the system reads it: "//" as "/", and no "/" at the end; slash
// tells whether one stood there.
std::string plain_path(const std::string& path, bool& slash) {
  // "//D//out/" becomes "/D/out" with slash true. A lone "/" stays as it is with slash false,
  // since cutting it would leave nothing.
  std::string plain;
  for (char c : path)
    if (c != '/' || plain.empty() || plain.back() != '/') plain += c;
  slash = plain.size() > 1 && plain.back() == '/';
  if (slash) plain.pop_back();
  return plain;
}

}  // namespace

HostStatus FakeHost::list_named_dir(const std::string& host_path, DirListing& entries) {
  any_thread("Host::list_named_dir");
  bool slash = false;
  std::string path = plain_path(host_path, slash);
  std::lock_guard<std::mutex> lock(mu);
  // The log holds the cleaned path, so a check against it must be written without doubled or final
  // slashes.
  named_listed.push_back(path);
  if (files.count(path)) return HostStatus::from_errno(ENOTDIR);
  return list_entries(path, entries);
}

// Reports what a path leads to, not the entry itself: a link with a recorded target gives the
// target's type, and one without gives ENOENT.
HostStatus FakeHost::named_type(const std::string& host_path, EntryType& type) {
  any_thread("Host::named_type");
  bool slash = false;
  std::string path = plain_path(host_path, slash);
  std::lock_guard<std::mutex> lock(mu);
  named_looked.push_back(path);
  auto link = link_targets.find(path);
  if (link != link_targets.end()) {
    type = link->second;
  } else if (special.count(path)) {
    // A link with no target named leads nowhere.
    if (special[path] == EntryType::symlink) return HostStatus::from_errno(ENOENT);
    type = special[path];
  } else if (files.count(path)) {
    type = EntryType::regular;
  } else if (dirs.count(path)) {
    type = EntryType::directory;
  } else {
    return HostStatus::from_errno(ENOENT);
  }
  // A final slash demands a directory, so "/D/a/" on a regular file gives ENOTDIR. The type has
  // been written by then and counts only when the status is ok.
  if (slash && type != EntryType::directory) return HostStatus::from_errno(ENOTDIR);
  return HostStatus::ok;
}

// The caller holds mu. The listing is cleared before the tests, so it is empty after a failure
// too.
HostStatus FakeHost::list_entries(const std::string& host_path, DirListing& entries) {
  entries.clear();
  if (!dirs.count(host_path)) return HostStatus::from_errno(ENOENT);
  if (fail_list.count(host_path)) return HostStatus::from_errno(EACCES);
  entries.add(".", true, EntryType::directory);
  entries.add("..", true, EntryType::directory);
  std::string prefix = host_path + "/";
  // Accepts direct children only: for "/D" the prefix is "/D/", which takes "/D/a" but neither
  // "/D/a/b" nor "/D" itself.
  auto in_dir = [&](const std::string& p) {
    return p.compare(0, prefix.size(), prefix) == 0 &&
           p.find('/', prefix.size()) == std::string::npos;
  };
  for (const auto& f : files)
    if (in_dir(f.first)) entries.add(f.first.substr(prefix.size()), false, EntryType::regular);
  for (const auto& d : dirs)
    if (in_dir(d)) entries.add(d.substr(prefix.size()), true, EntryType::directory);
  for (const auto& s : special)
    if (in_dir(s.first)) entries.add(s.first.substr(prefix.size()), false, s.second);
  // Entries were added kind by kind, files before directories before special ones; sorting makes
  // one order of them.
  entries.sort();
  return HostStatus::ok;
}

// Follows links through link_targets, where entry_type would report the link itself. The block
// frees mu before entry_type locks it.
HostStatus FakeHost::file_type(const std::string& host_path, EntryType& type) {
  run_thread_only("Host::file_type");
  {
    std::lock_guard<std::mutex> lock(mu);
    auto link = link_targets.find(host_path);
    if (link != link_targets.end()) {
      type = link->second;
      return HostStatus::ok;
    }
    auto s = special.find(host_path);
    // A link with no target named leads nowhere.
    if (s != special.end() && s->second == EntryType::symlink)
      return HostStatus::from_errno(ENOENT);
  }
  return entry_type(host_path, type);
}

// Asks much the same questions as open_append but changes nothing, so a missing file is not
// created by the check.
HostStatus FakeHost::can_append(const std::string& host_path) {
  run_thread_only("Host::can_append");
  std::lock_guard<std::mutex> lock(mu);
  auto s = special.find(host_path);
  if (s != special.end() && s->second == EntryType::other) return HostStatus::not_regular;
  if (behind_untrusted_link(host_path)) return HostStatus(HostStatus::untrusted_link);
  if (root && foreign_hard_links.count(host_path))
    return HostStatus(HostStatus::foreign_hard_link);
  if (dirs.count(host_path)) return HostStatus(HostStatus::other_error, EISDIR);
  if (files.count(host_path))
    return read_only.count(host_path) ? HostStatus::from_errno(EACCES) : HostStatus::ok;
  // Reached only when no file stands there, so the answer rests on the directory that would
  // receive it.
  std::string dir = parent_of(host_path);
  if (!dirs.count(dir)) return HostStatus::from_errno(ENOENT);
  return read_only.count(dir) ? HostStatus::from_errno(EACCES) : HostStatus::ok;
}

HostStatus FakeHost::can_create_in(const std::string& host_dir) {
  run_thread_only("Host::can_create_in");
  std::lock_guard<std::mutex> lock(mu);
  if (behind_untrusted_link(host_dir)) return HostStatus(HostStatus::untrusted_link);
  if (files.count(host_dir)) return HostStatus(HostStatus::other_error, ENOTDIR);
  if (!dirs.count(host_dir)) return HostStatus::from_errno(ENOENT);
  return read_only.count(host_dir) ? HostStatus::from_errno(EACCES) : HostStatus::ok;
}

// Locks and counts syncs in the same way as FakeOutputDir but in tables of its own, so a locked
// tree and a locked output directory are planned apart. The flag passed to the lock calls has no
// effect here.
class FakeTreeRoot : public TreeRoot {
 public:
  FakeTreeRoot(FakeHost& host, std::string dir) : host_(host), dir_(std::move(dir)) {}
  Lock try_lock(bool) override {
    host_.run_thread_only("TreeRoot::try_lock");
    std::lock_guard<std::mutex> lock(host_.mu);
    return host_.locked_trees.count(dir_) ? Lock::busy : Lock::taken;
  }
  HostStatus lock(bool) override {
    host_.run_thread_only("TreeRoot::lock");
    std::lock_guard<std::mutex> lock(host_.mu);
    host_.locked_trees.erase(dir_);  // the other run ends
    return HostStatus::ok;
  }
  HostStatus sync() override {
    host_.run_thread_only("TreeRoot::sync");
    std::lock_guard<std::mutex> lock(host_.mu);
    ++host_.tree_syncs;
    return HostStatus::ok;
  }

 private:
  FakeHost& host_;
  std::string dir_;
};

HostStatus FakeHost::open_tree_root(const std::string& host_dir,
                                    std::unique_ptr<TreeRoot>& root) {
  run_thread_only("Host::open_tree_root");
  std::lock_guard<std::mutex> lock(mu);
  if (behind_untrusted_link(host_dir)) return HostStatus(HostStatus::untrusted_link);
  if (!dirs.count(host_dir)) return HostStatus::from_errno(ENOENT);
  root = std::make_unique<FakeTreeRoot>(*this, host_dir);
  return HostStatus::ok;
}

// The test for an existing entry and the creation happen under one lock, so when two threads make
// the same flag, one gets ok and the other gets exists.
HostStatus FakeHost::make_flag(const std::string& host_dir, const std::string& name,
                               std::string_view text) {
  any_thread("Host::make_flag");
  std::lock_guard<std::mutex> lock(mu);
  if (behind_untrusted_link(host_dir)) return HostStatus(HostStatus::untrusted_link);
  if (!dirs.count(host_dir)) return HostStatus::from_errno(ENOENT);
  if (fail_flag.count(host_dir) || read_only.count(host_dir))
    return HostStatus::from_errno(EACCES);
  std::string path = host_dir + "/" + name;
  if (files.count(path) || dirs.count(path) || special.count(path))
    return HostStatus(HostStatus::exists, EEXIST);
  files[path] = std::string(text);
  flags_made.push_back(path);
  return HostStatus::ok;
}

HostStatus FakeHost::flag_stamp(const std::string& host_path, EntryStamp& stamp) {
  any_thread("Host::flag_stamp");
  std::lock_guard<std::mutex> lock(mu);
  // Only regular files count as flags; a directory or a link at the path gives ENOENT.
  if (!files.count(host_path)) return HostStatus::from_errno(ENOENT);
  stamp = stamp_of(host_path);
  return HostStatus::ok;
}

// Reports the entry itself, so a link comes back as a link. It locks mu, and callers must not hold
// it.
HostStatus FakeHost::entry_type(const std::string& host_path, EntryType& type) {
  any_thread("Host::entry_type");
  std::lock_guard<std::mutex> lock(mu);
  auto s = special.find(host_path);
  if (s != special.end()) {
    type = s->second;
  } else if (files.count(host_path)) {
    type = EntryType::regular;
  } else if (dirs.count(host_path)) {
    type = EntryType::directory;
  } else {
    return HostStatus::from_errno(ENOENT);
  }
  return HostStatus::ok;
}

HostStatus FakeHost::rename_no_replace(const std::string& from, const std::string& to) {
  any_thread("Host::rename_no_replace");
  std::lock_guard<std::mutex> lock(mu);
  if (behind_untrusted_link(parent_of(from)) || behind_untrusted_link(parent_of(to)))
    return HostStatus(HostStatus::untrusted_link);
  auto it = files.find(from);
  if (it == files.end()) return HostStatus::from_errno(ENOENT);
  // Comes before the write permission is looked at, so a taken target is reported as exists even
  // in a read-only directory. Renaming a file to its own name ends here as well.
  if (files.count(to) || dirs.count(to) || special.count(to))
    return HostStatus(HostStatus::exists, EEXIST);
  if (read_only.count(parent_of(from))) return HostStatus::from_errno(EACCES);
  files[to] = it->second;
  files.erase(from);
  // The time moves with the file, so changed_at gives the same answer under the new name as it did
  // under the old.
  auto m = mtimes.find(from);
  if (m != mtimes.end()) {
    mtimes[to] = m->second;
    mtimes.erase(m);
  }
  // The file keeps what it is under its new name.
  if (foreign_hard_links.erase(from)) foreign_hard_links.insert(to);
  renamed.push_back(from + " -> " + to);
  return HostStatus::ok;
}

HostStatus FakeHost::remove_file(const std::string& host_path) {
  any_thread("Host::remove_file");
  std::lock_guard<std::mutex> lock(mu);
  if (behind_untrusted_link(parent_of(host_path))) return HostStatus(HostStatus::untrusted_link);
  // Tested before existence, so a planned refusal gives EBUSY even for a path where nothing
  // stands. Refusals go to a list of their own and not into removed.
  if (fail_remove.count(host_path)) {
    remove_refused.push_back(host_path);
    return HostStatus::from_errno(EBUSY);
  }
  // A special entry is erased only if no regular file had the name. Directories are in neither
  // table, so removing one gives ENOENT.
  if (!files.erase(host_path) && !special.erase(host_path)) return HostStatus::from_errno(ENOENT);
  removed.push_back(host_path);
  return HostStatus::ok;
}

HostStatus FakeHost::read_small(const std::string& host_path, std::string& text,
                                std::size_t max) {
  run_thread_only("Host::read_small");
  std::lock_guard<std::mutex> lock(mu);
  auto it = files.find(host_path);
  if (it == files.end()) return HostStatus::from_errno(ENOENT);
  // A longer text is cut without notice: with max at 4, "abcdef" comes back as "abcd" and the
  // status is still ok.
  text = it->second.substr(0, max);
  return HostStatus::ok;
}

long FakeHost::process_id() {
  any_thread("Host::process_id");
  return pid;
}

std::string FakeHost::node_name() {
  any_thread("Host::node_name");
  return node;
}

bool FakeHost::process_alive(long p) {
  run_thread_only("Host::process_alive");
  return alive.count(p) > 0;
}

std::time_t FakeHost::boot_time() {
  run_thread_only("Host::boot_time");
  return booted;
}

HostStatus FakeHost::changed_at(const std::string& host_path, FileState& state) {
  any_thread("Host::changed_at");
  std::lock_guard<std::mutex> lock(mu);
  auto it = files.find(host_path);
  if (it == files.end()) return HostStatus::from_errno(ENOENT);
  state.size = it->second.size();
  auto m = mtimes.find(host_path);
  state.mtime_ns = static_cast<std::int64_t>(m == mtimes.end() ? 0 : m->second) * 1000000000;
  return HostStatus::ok;
}

HostStatus FakeHost::modification_time(const std::string& host_path, std::time_t& mtime) {
  run_thread_only("Host::modification_time");
  std::lock_guard<std::mutex> lock(mu);
  // Any kind of entry will do here, while changed_at wants a regular file.
  if (!files.count(host_path) && !dirs.count(host_path) && !special.count(host_path))
    return HostStatus::from_errno(ENOENT);
  // The table holds the errno value to report, so a test can choose the failure. It applies to
  // entries that exist; for others ENOENT has already been returned.
  auto failed = fail_mtime.find(host_path);
  if (failed != fail_mtime.end()) return HostStatus::from_errno(failed->second);
  auto it = mtimes.find(host_path);
  mtime = it == mtimes.end() ? 0 : it->second;
  return HostStatus::ok;
}
