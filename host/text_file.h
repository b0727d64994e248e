// Text mode over raw files, as the mailers' own systems have it: a carriage
// return is dropped and a 0x1A byte ends the file when reading; every line
// feed is written as CR LF.
#ifndef HOLDXFER_HOST_TEXT_FILE_H
#define HOLDXFER_HOST_TEXT_FILE_H

#include <memory>
#include <string>
#include <string_view>

#include "host/host.h"

class TextReader {
 public:
  explicit TextReader(std::unique_ptr<ByteSource> source);

  // The next run of text, valid until the next call; empty at the end.
  HostStatus next_chunk(std::string_view& chunk);
  // The next line with its line feed, of any length; got is false at the end.
  HostStatus read_line(std::string& line, bool& got);

 private:
  std::unique_ptr<ByteSource> source_;
  std::unique_ptr<char[]> buf_;
  std::unique_ptr<char[]> text_;  // the text of buf_ when it held carriage returns
  std::string_view pending_;  // read but not yet handed out by read_line
  bool ended_ = false;        // end of file or 0x1A seen
};

// Buffered; the first failure sticks and is reported by later calls.
class TextWriter {
 public:
  explicit TextWriter(std::unique_ptr<ByteSink> sink);
  ~TextWriter();

  HostStatus write(std::string_view text);
  // Raw bytes, already in the file's form.
  HostStatus write_raw(std::string_view bytes);
  HostStatus flush();
  HostStatus status() const { return status_; }
  // Room for up to n bytes (at most reserve_limit) in the file's own form,
  // with 16 bytes beyond them that may be scribbled on; commit() takes the
  // bytes up to end.
  static constexpr std::size_t reserve_limit = 64 * 1024;
  char* reserve(std::size_t n);
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - buf_.get()); }
  // Flushes and closes; the writer takes no more text afterwards.
  HostStatus close();
  ByteSink& sink() { return *sink_; }

 private:
  HostStatus put(const char* data, std::size_t len);

  std::unique_ptr<ByteSink> sink_;
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
  HostStatus status_ = HostStatus::ok;
  bool closed_ = false;
};

// Byte sources and sinks in memory, for tests and fuzzing.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string data, std::size_t max_read = 0)
      : data_(std::move(data)), max_read_(max_read) {}
  HostStatus read(char* buf, std::size_t cap, std::size_t& got) override;

 private:
  std::string data_;
  std::size_t pos_ = 0;
  std::size_t max_read_;  // 0: no limit; smaller reads exercise chunk edges
};

class MemorySink : public ByteSink {
 public:
  explicit MemorySink(std::string& data) : data_(data) {}
  HostStatus write(const char* data, std::size_t len) override;
  HostStatus close() override { return HostStatus::ok; }

 private:
  std::string& data_;
};

#endif
