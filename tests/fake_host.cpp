#include "fake_host.h"

#include <algorithm>
#include <cstring>

#include "run/exit_status.h"

namespace {

[[noreturn]] void throwing_exit(int status) { throw ExitCalled{status}; }

std::string parent_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

class FakeSource : public ByteSource {
 public:
  FakeSource(std::string data, std::size_t fail_after)
      : data_(std::move(data)), fail_after_(fail_after) {}
  HostStatus read(char* buf, std::size_t cap, std::size_t& got) override {
    if (pos_ >= fail_after_) return HostStatus::other_error;
    // Small reads, so that text crosses chunk edges.
    got = std::min({cap, data_.size() - pos_, std::size_t{7}, fail_after_ - pos_});
    std::memcpy(buf, data_.data() + pos_, got);
    pos_ += got;
    return HostStatus::ok;
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
  std::size_t fail_after_;
};

class FakeAppend : public ByteSink {
 public:
  explicit FakeAppend(std::string& data) : data_(data) {}
  HostStatus write(const char* d, std::size_t n) override {
    data_.append(d, n);
    return HostStatus::ok;
  }
  HostStatus close() override { return HostStatus::ok; }

 private:
  std::string& data_;
};

class FakeOutput : public OutputFile {
 public:
  FakeOutput(FakeHost& host, std::string dir, std::size_t fail_after)
      : host_(host), dir_(std::move(dir)), fail_after_(fail_after) {
    ++host_.outputs_open;
  }
  ~FakeOutput() override {
    if (!done_) --host_.outputs_open;
  }
  HostStatus write(const char* d, std::size_t n) override {
    if (data_.size() + n > fail_after_) return HostStatus::other_error;
    data_.append(d, n);
    return HostStatus::ok;
  }
  HostStatus close() override { return HostStatus::ok; }
  HostStatus publish(const std::string& name) override {
    std::string path = dir_ + "/" + name;
    if (host_.fail_publish.count(path)) return HostStatus::other_error;
    host_.files[path] = data_;
    host_.published.push_back(path);
    done_ = true;
    --host_.outputs_open;
    return HostStatus::ok;
  }

 private:
  FakeHost& host_;
  std::string dir_;
  std::string data_;
  std::size_t fail_after_;
  bool done_ = false;
};

}  // namespace

ExitTrap::ExitTrap() { set_exit_routine(throwing_exit); }
ExitTrap::~ExitTrap() { set_exit_routine(nullptr); }

void FakeHost::add_file(const std::string& path, const std::string& data) {
  files[path] = data;
  for (std::string d = parent_of(path); d != "/"; d = parent_of(d)) dirs.insert(d);
}

void FakeHost::local_time(std::time_t t, std::tm& tm) {
  ++local_time_calls;
  gmtime_r(&t, &tm);
}

bool FakeHost::drive_mapped(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return drives.count(letter) > 0;
}

HostStatus FakeHost::resolve(const std::string& path, std::string& host_path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.size() >= 2 && p[1] == ':') {
    if (!drive_mapped(p[0])) return HostStatus::not_found;
    char letter = p[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    std::string rest = p.substr(2);
    p = std::string("/") + letter + (rest.empty() || rest[0] == '/' ? "" : "/") + rest;
  }
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  host_path = p;
  return HostStatus::ok;
}

HostStatus FakeHost::open_read(const std::string& host_path,
                               std::unique_ptr<ByteSource>& file) {
  opened.push_back(host_path);
  auto it = files.find(host_path);
  if (it == files.end()) return HostStatus::not_found;
  if (fail_open.count(host_path)) return HostStatus::other_error;
  auto f = fail_read.find(host_path);
  file = std::make_unique<FakeSource>(
      it->second, f == fail_read.end() ? std::string::npos : f->second);
  return HostStatus::ok;
}

HostStatus FakeHost::open_append(const std::string& host_path,
                                 std::unique_ptr<ByteSink>& file) {
  if (!dirs.count(parent_of(host_path)) && parent_of(host_path) != "/")
    return HostStatus::not_found;
  file = std::make_unique<FakeAppend>(files[host_path]);
  return HostStatus::ok;
}

HostStatus FakeHost::create_output(const std::string& host_dir,
                                   std::unique_ptr<OutputFile>& file) {
  if (!dirs.count(host_dir)) return HostStatus::not_found;
  auto f = fail_write.find(host_dir);
  file = std::make_unique<FakeOutput>(
      *this, host_dir, f == fail_write.end() ? std::string::npos : f->second);
  return HostStatus::ok;
}

HostStatus FakeHost::list_dir(const std::string& host_path,
                              std::vector<DirEntry>& entries) {
  entries.clear();
  if (!dirs.count(host_path)) return HostStatus::not_found;
  entries.push_back({".", true});
  entries.push_back({"..", true});
  std::string prefix = host_path + "/";
  for (const auto& f : files)
    if (f.first.compare(0, prefix.size(), prefix) == 0 &&
        f.first.find('/', prefix.size()) == std::string::npos)
      entries.push_back({f.first.substr(prefix.size()), false});
  for (const auto& d : dirs)
    if (d.compare(0, prefix.size(), prefix) == 0 &&
        d.find('/', prefix.size()) == std::string::npos)
      entries.push_back({d.substr(prefix.size()), true});
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
    return listing_before(a.name, b.name);
  });
  return HostStatus::ok;
}
