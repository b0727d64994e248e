#include "outbound/line_rewrite.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/byte_scan.h"

namespace {

// Where a piece of text begins: at a line's start, in a line being copied,
// or in a line that was sent already and is left out.
enum class LineState : unsigned char { start, copying, sent };

// What the text at a line's start makes of the line: a sent line is left
// out; any other is shown to lines, and its "#" becomes "~".
inline LineState line_start(const char*& p, const char* end, char*& o, RootLineTest* lines) {
  if (*p == '~') return LineState::sent;
  if (lines) lines->line_start(p, end);
  if (*p == '#') {
    *o++ = '~';
    ++p;
  }
  return LineState::copying;
}

// One byte at a time, counting the lines written, for a copy whose sent
// lines are kept for the log; returns where the text after it begins.
LineState put_lines_counted(const char* p, const char* end, TextWriter& out, LineState state,
                            RootLineTest* lines, SentLines& sent, std::size_t& written) {
  if (lines && state == LineState::copying) lines->line_goes_on(p, end);
  while (p < end) {
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(end - p),
                                          TextWriter::reserve_limit / 2);
    const char* stop = p + n;
    char* o = out.reserve(2 * n);
    while (p < stop) {
      if (state == LineState::start) {
        state = line_start(p, end, o, lines);
        if (state == LineState::sent) sent.lines.push_back(SentLines::Line{written, {}});
        continue;
      }
      if (state == LineState::sent) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', stop - p));
        const char* to = lf ? lf + 1 : stop;
        sent.lines.back().text.append(p, to);
        p = to;
        if (lf) state = LineState::start;
        continue;
      }
      char c = *p++;
      if (c != '\n') {
        *o++ = c;
        continue;
      }
      *o++ = '\r';
      *o++ = '\n';
      ++written;
      state = LineState::start;
    }
    out.commit(o);
  }
  return state;
}

// Writes text straight into the writer's buffer, a line feed as CR LF and a
// "#" that starts a line as "~", leaving sent lines out; returns where the
// text after it begins. Flow files are mostly short lines, so the line
// feeds are found sixteen bytes at a time. Each line's start is shown to
// lines, when given, where the copy finds it anyway.
LineState put_lines(const char* p, const char* end, TextWriter& out, LineState state,
                    RootLineTest* lines) {
  if (lines && state == LineState::copying) lines->line_goes_on(p, end);
  while (p < end) {
    // Every byte may double (a line feed), and the room is limited.
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(end - p),
                                          TextWriter::reserve_limit / 2);
    const char* stop = p + n;
    char* o = out.reserve(2 * n);
    if (state == LineState::start) state = line_start(p, end, o, lines);
#ifdef __SSE2__
    // Sixty-four bytes are searched at once; each line up to a line feed is
    // moved in sixteen-byte pieces that may run past it, into the room
    // reserve() leaves. Reads stay 16 bytes short of the end.
    while (stop - p >= 80) {
      const char* base = p;
      std::uint64_t mask = match_mask64(base, '\n');
      while (mask != 0) {
        const char* line_end = base + __builtin_ctzll(mask);
        mask &= mask - 1;
        if (state == LineState::copying) {
          std::size_t len = static_cast<std::size_t>(line_end - p);
          move_pieces(o, p, len);
          o += len;
          *o++ = '\r';
          *o++ = '\n';
        }
        p = line_end + 1;
        state = line_start(p, end, o, lines);
      }
      if (p < base + 64) {
        if (state == LineState::copying) {
          std::size_t len = static_cast<std::size_t>(base + 64 - p);
          move_pieces(o, p, len);
          o += len;
        }
        p = base + 64;
      }
    }
    // The last bytes before stop go through the loop below, which knows
    // whether the next text starts a line.
#endif
    while (p < stop) {
      char c = *p++;
      if (c != '\n') {
        if (state == LineState::copying) *o++ = c;
        continue;
      }
      if (state == LineState::copying) {
        *o++ = '\r';
        *o++ = '\n';
      }
      if (p == stop) {
        state = LineState::start;
        break;
      }
      state = line_start(p, end, o, lines);
    }
    out.commit(o);
  }
  return state;
}

// A line's first characters that say what the mailer does with its file.
bool is_mark(char c) {
  return c == '#' || c == '^' || c == '~' || c == '-' || c == '!' || c == '@';
}

// Copies lists whose file texts are translated, a whole line at a time: a
// line that the text read ends in the middle of waits in carry for its end.
class TranslatedLines {
 public:
  TranslatedLines(TextWriter& out, RootLineTest* lines, SentLines* sent,
                  LineTranslator& translator)
      : out_(out), lines_(lines), sent_(sent), translator_(translator) {}

  void put(const char* p, const char* end) {
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
      if (!lf) {
        carry_.append(p, end);
        return;
      }
      if (carry_.empty()) {
        line(std::string_view(p, lf + 1 - p));
      } else {
        carry_.append(p, lf + 1);
        line(carry_);
        carry_.clear();
      }
      p = lf + 1;
    }
  }
  // The last line, when no line feed ends it.
  void end() {
    if (!carry_.empty()) line(carry_);
    carry_.clear();
  }

 private:
  // One line, with its line feed where it has one.
  void line(std::string_view raw) {
    if (raw[0] == '~') {
      if (sent_) sent_->lines.push_back(SentLines::Line{written_, std::string(raw)});
      return;
    }
    if (lines_) lines_->line_start(raw.data(), raw.data() + raw.size());
    bool ended = raw.back() == '\n';
    std::string_view text = raw.substr(0, raw.size() - (ended ? 1 : 0));
    text_.clear();
    if (!text.empty() && is_mark(text[0])) {
      text_ += text[0] == '#' ? '~' : text[0];
      text.remove_prefix(1);
    }
    translator_.translate(text, text_);
    if (ended) {
      text_ += "\r\n";
      ++written_;
    }
    (void)out_.write_raw(text_);
  }

  TextWriter& out_;
  RootLineTest* lines_;
  SentLines* sent_;
  LineTranslator& translator_;
  std::string carry_, text_;
  std::size_t written_ = 0;
};

}  // namespace

namespace {

// Feeds every chunk of in to put until the end; a read or write failure
// ends the copy with its cause.
template <class Put>
CopyResult copy_chunks(TextReader& in, TextWriter& out, HostStatus& cause, Put put) {
  for (;;) {
    std::string_view chunk;
    cause = in.next_chunk(chunk);
    if (cause != HostStatus::ok) {
      (void)out.flush();
      return CopyResult::read_error;
    }
    if (chunk.empty()) return CopyResult::ok;
    put(chunk.data(), chunk.data() + chunk.size());
    if (out.status() != HostStatus::ok) {
      cause = out.status();
      return CopyResult::write_error;
    }
  }
}

CopyResult flushed(TextWriter& out, HostStatus& cause) {
  cause = out.flush();
  return cause == HostStatus::ok ? CopyResult::ok : CopyResult::write_error;
}

}  // namespace

CopyResult copy_flow_text(TextReader& in, TextWriter& out, HostStatus& cause,
                          RootLineTest* lines, SentLines* sent, LineTranslator* translator) {
  if (lines) lines->reset();
  if (sent) sent->lines.clear();
  if (translator) {
    translator->reset();
    TranslatedLines translated(out, lines, sent, *translator);
    CopyResult r = copy_chunks(in, out, cause, [&](const char* p, const char* end) {
      translated.put(p, end);
    });
    if (r != CopyResult::ok) return r;
    translated.end();
    return flushed(out, cause);
  }
  std::size_t written = 0;
  LineState state = LineState::start;
  CopyResult r = copy_chunks(in, out, cause, [&](const char* p, const char* end) {
    state = sent ? put_lines_counted(p, end, out, state, lines, *sent, written)
                 : put_lines(p, end, out, state, lines);
  });
  if (r != CopyResult::ok) return r;
  return flushed(out, cause);
}
