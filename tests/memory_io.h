// Byte sources and sinks in memory, for tests and fuzzing.
#ifndef HOLDXFER_TESTS_MEMORY_IO_H
#define HOLDXFER_TESTS_MEMORY_IO_H

#include <algorithm>
#include <cstring>
#include <string>

#include "host/host.h"

// The end of the data is a read that returns ok with got at 0. Five bytes with max_read 2 arrive
// as 2, 2, 1 and then 0.
class MemorySource : public ByteSource {
 public:
  // max_read 0: no limit; smaller reads exercise chunk edges.
  explicit MemorySource(std::string data, std::size_t max_read = 0)
      : data_(std::move(data)), max_read_(max_read) {}
  HostStatus read(char* buf, std::size_t cap, std::size_t& got) override {
    // pos_ grows by no more than what is left, so this subtraction cannot wrap below zero.
    std::size_t n = std::min(cap, data_.size() - pos_);
    if (max_read_ != 0) n = std::min(n, max_read_);
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    got = n;
    return HostStatus::ok;
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
  std::size_t max_read_;
};

class MemorySink : public ByteSink {
 public:
  explicit MemorySink(std::string& data) : data_(data) {}
  HostStatus write(const char* data, std::size_t len) override {
    data_.append(data, len);
    return HostStatus::ok;
  }
  HostStatus close() override { return HostStatus::ok; }

 private:
  // The caller's string, which must outlive the sink; it is appended to and not cleared first.
  std::string& data_;
};

#endif
