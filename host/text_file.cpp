#include "host/text_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include "host/byte_scan.h"

namespace {
constexpr std::size_t buffer_size = 64 * 1024;
constexpr std::size_t writer_size = 128 * 1024;
constexpr std::size_t scribble = 16;
constexpr char end_of_file_mark = 0x1A;

// Copies the text from in to out without the bytes text mode drops, the
// first of which is at first; returns the length copied. Carriage returns
// always go, and with marks the 0x1A bytes too. Flow files written on the
// mailers' own systems have a carriage return on every line, so the text is
// moved sixteen bytes at a time and each dropped byte only shortens a move.
template <bool marks>
std::size_t drop_bytes(const char* in, std::size_t len, const char* first, char* out) {
  std::memcpy(out, in, static_cast<std::size_t>(first - in));
  char* w = out + (first - in);
  const char* r = first + 1;
  const char* end = in + len;
#ifdef __SSE2__
  // Sixty-four bytes are searched at once; the text up to each dropped
  // byte is moved in pieces that may run past it. Reads stay 16 bytes
  // short of the end; out is as large as in.
  while (end - r >= 80) {
    const char* base = r;
    std::uint64_t mask = match_mask64(base, '\r');
    if (marks) mask |= match_mask64(base, end_of_file_mark);
    for (;;) {
      const char* stop = mask ? base + __builtin_ctzll(mask) : base + 64;
      std::size_t n = static_cast<std::size_t>(stop - r);
      move_pieces(w, r, n);
      w += n;
      if (!mask) {
        r = base + 64;
        break;
      }
      r = stop + 1;
      mask &= mask - 1;
    }
  }
#endif
  for (; r < end; ++r)
    if (*r != '\r' && !(marks && *r == end_of_file_mark)) *w++ = *r;
  return static_cast<std::size_t>(w - out);
}

}  // namespace

TextReader::TextReader(EndMark mark) : buf_(new char[buffer_size]), mark_(mark) {}

void TextReader::attach(ByteSource* source) {
  source_ = source;
  pending_ = {};
  ended_ = false;
}

HostStatus TextReader::next_chunk(std::string_view& chunk) {
  chunk = {};
  if (!pending_.empty()) {
    chunk = pending_;
    pending_ = {};
    return HostStatus::ok;
  }
  while (!ended_ && source_) {
    std::size_t got = 0;
    HostStatus st = source_->read(buf_.get(), buffer_size, got);
    if (st != HostStatus::ok) return st;
    if (got == 0) {
      ended_ = true;
      break;
    }
    char* p = buf_.get();
    // Text without a 0x1A costs the one search it always did.
    char* mark = static_cast<char*>(std::memchr(p, end_of_file_mark, got));
    if (mark && mark_ == EndMark::ends_text) {
      got = static_cast<std::size_t>(mark - p);
      ended_ = true;
      mark = nullptr;
    }
    char* cr = static_cast<char*>(std::memchr(p, '\r', got));
    std::size_t len = got;
    if (cr || mark) {
      if (!text_) text_.reset(new char[buffer_size]);
      if (mark)
        len = drop_bytes<true>(p, got, cr && cr < mark ? cr : mark, text_.get());
      else
        len = drop_bytes<false>(p, got, cr, text_.get());
      p = text_.get();
    }
    if (len > 0) {
      chunk = std::string_view(p, len);
      return HostStatus::ok;
    }
  }
  return HostStatus::ok;
}

HostStatus TextReader::read_line(std::string& line, bool& got) {
  line.clear();
  got = false;
  for (;;) {
    std::string_view chunk;
    HostStatus st = next_chunk(chunk);
    if (st != HostStatus::ok) return st;
    if (chunk.empty()) return HostStatus::ok;
    got = true;
    std::size_t lf = chunk.find('\n');
    if (lf != std::string_view::npos) {
      line.append(chunk.data(), lf + 1);
      pending_ = chunk.substr(lf + 1);
      return HostStatus::ok;
    }
    line.append(chunk.data(), chunk.size());
  }
}

TextWriter::TextWriter() : buf_(new char[writer_size + scribble]) {}

void TextWriter::attach(ByteSink* sink) {
  sink_ = sink;
  used_ = 0;
  status_ = sink ? HostStatus::ok : HostStatus::other_error;
}

HostStatus TextWriter::put(const char* data, std::size_t len) {
  if (status_ != HostStatus::ok) return status_;
  if (used_ + len > writer_size) {
    if (flush() != HostStatus::ok) return status_;
    if (len > writer_size) {
      status_ = sink_ ? sink_->write(data, len) : HostStatus::other_error;
      return status_;
    }
  }
  std::memcpy(buf_.get() + used_, data, len);
  used_ += len;
  return HostStatus::ok;
}

HostStatus TextWriter::write(std::string_view text) {
  while (!text.empty() && status_ == HostStatus::ok) {
    std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return put(text.data(), text.size());
    put(text.data(), lf);
    put("\r\n", 2);
    text.remove_prefix(lf + 1);
  }
  return status_;
}

HostStatus TextWriter::write_raw(std::string_view bytes) {
  return put(bytes.data(), bytes.size());
}

char* TextWriter::reserve(std::size_t n) {
  if (n > reserve_limit) n = reserve_limit;
  if (used_ + n > writer_size) flush();
  // After a failure the bytes go nowhere; the status says so.
  if (status_ != HostStatus::ok) used_ = 0;
  return buf_.get() + used_;
}

HostStatus TextWriter::flush() {
  if (status_ == HostStatus::ok && used_ > 0) {
    status_ = sink_ ? sink_->write(buf_.get(), used_) : HostStatus::other_error;
    used_ = 0;
  }
  return status_;
}

HostStatus TextWriter::close() {
  flush();
  if (!sink_) return status_;
  HostStatus st = sink_->close();
  sink_ = nullptr;
  if (status_ == HostStatus::ok) status_ = st;
  return status_;
}

HostStatus StringSource::read(char* buf, std::size_t cap, std::size_t& got) {
  got = std::min(cap, text_.size());
  std::memcpy(buf, text_.data(), got);
  text_.remove_prefix(got);
  return HostStatus::ok;
}

HostStatus StringSink::write(const char* data, std::size_t len) {
  if (text_.size() + len > limit_) return HostStatus::other_error;
  text_.append(data, len);
  return HostStatus::ok;
}
