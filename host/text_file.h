// Text mode over raw files, as the mailers' own systems have it: a carriage
// return is dropped when reading, and every line feed is written as CR LF.
// A 0x1A byte ends a control file; in a hold flow list it is dropped as a
// carriage return is, since the mailers on this host read it as any other
// byte and send the lines after it. Reader and writer keep their buffers
// from file to file, so a copier thread allocates them once.
#ifndef HOLDXFER_HOST_TEXT_FILE_H
#define HOLDXFER_HOST_TEXT_FILE_H

#include <memory>
#include <string>
#include <string_view>

#include "host/host.h"

// What a 0x1A byte is to the text read.
enum class EndMark : unsigned char { dropped, ends_text };

class TextReader {
 public:
  explicit TextReader(EndMark mark = EndMark::dropped);
  explicit TextReader(ByteSource* source, EndMark mark = EndMark::dropped) : TextReader(mark) {
    attach(source);
  }

  // Starts reading another file from its beginning.
  void attach(ByteSource* source);
  // The next run of text, valid until the next call; empty at the end.
  HostStatus next_chunk(std::string_view& chunk);
  // The next line with its line feed, of any length; got is false at the end.
  HostStatus read_line(std::string& line, bool& got);

 private:
  ByteSource* source_ = nullptr;
  std::unique_ptr<char[]> buf_;
  std::unique_ptr<char[]> text_;  // the text of buf_ when it held bytes to drop
  std::string_view pending_;  // read but not yet handed out by read_line
  EndMark mark_;
  bool ended_ = false;  // end of file, or a 0x1A that ends the text, seen
};

// Buffered; the first failure sticks and is reported by later calls.
class TextWriter {
 public:
  TextWriter();
  explicit TextWriter(ByteSink* sink) : TextWriter() { attach(sink); }

  // Starts writing another file; what the writer held is dropped.
  void attach(ByteSink* sink);
  HostStatus write(std::string_view text);
  // Raw bytes, already in the file's form.
  HostStatus write_raw(std::string_view bytes);
  HostStatus flush();
  HostStatus status() const { return status_; }
  // Room for up to n bytes (at most reserve_limit) in the file's own form,
  // with 16 bytes beyond them that may be scribbled on; commit() takes the
  // bytes up to end.
  static constexpr std::size_t reserve_limit = 32 * 1024;
  char* reserve(std::size_t n);
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - buf_.get()); }
  // Flushes and closes the file.
  HostStatus close();

 private:
  HostStatus put(const char* data, std::size_t len);

  ByteSink* sink_ = nullptr;
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
  HostStatus status_ = HostStatus::ok;
};

// Bytes held in memory as a file: a copy that is only going to be merged
// is kept there rather than written to the disk and thrown away.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view text) : text_(text) {}
  HostStatus read(char* buf, std::size_t cap, std::size_t& got) override;

 private:
  std::string_view text_;
};

// Refuses to grow beyond limit bytes, so a large copy goes to a file.
class StringSink : public ByteSink {
 public:
  StringSink(std::string& text, std::size_t limit) : text_(text), limit_(limit) {}
  HostStatus write(const char* data, std::size_t len) override;
  HostStatus close() override { return HostStatus::ok; }

 private:
  std::string& text_;
  std::size_t limit_;
};

#endif
