#include "outbound/line_rewrite.h"

#include <algorithm>
#include <cstdint>

#include "host/byte_scan.h"

namespace {

// Writes text straight into the writer's buffer, a line feed as CR LF and a
// "#" that starts a line as "~"; returns whether the next text starts a
// line. Flow files are mostly short lines, so the line feeds are found
// sixteen bytes at a time. Each line's start is shown to lines, when given,
// where the copy finds it anyway.
bool put_lines(const char* p, const char* end, TextWriter& out, bool at_start,
               RootLineTest* lines) {
  if (lines && !at_start) lines->line_goes_on(p, end);
  while (p < end) {
    // Every byte may double (a line feed), and the room is limited.
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(end - p),
                                          TextWriter::reserve_limit / 2);
    const char* stop = p + n;
    char* o = out.reserve(2 * n);
    if (at_start) {
      if (lines) lines->line_start(p, end);
      if (*p == '#') {
        *o++ = '~';
        ++p;
      }
    }
    at_start = false;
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
        std::size_t len = static_cast<std::size_t>(line_end - p);
        move_pieces(o, p, len);
        o += len;
        *o++ = '\r';
        *o++ = '\n';
        p = line_end + 1;
        if (lines) lines->line_start(p, end);
        if (*p == '#') {
          *o++ = '~';
          ++p;
        }
      }
      if (p < base + 64) {
        std::size_t len = static_cast<std::size_t>(base + 64 - p);
        move_pieces(o, p, len);
        o += len;
        p = base + 64;
      }
    }
    // The last bytes before stop go through the loop below, which knows
    // whether the next text starts a line.
#endif
    while (p < stop) {
      char c = *p++;
      if (c != '\n') {
        *o++ = c;
        continue;
      }
      *o++ = '\r';
      *o++ = '\n';
      if (p == stop) {
        at_start = true;
        break;
      }
      if (lines) lines->line_start(p, end);
      if (*p == '#') {
        *o++ = '~';
        ++p;
      }
    }
    out.commit(o);
  }
  return at_start;
}

}  // namespace

CopyResult copy_flow_text(TextReader& in, TextWriter& out, HostStatus& cause,
                          RootLineTest* lines) {
  if (lines) lines->reset();
  bool at_start = true;
  for (;;) {
    std::string_view chunk;
    cause = in.next_chunk(chunk);
    if (cause != HostStatus::ok) {
      (void)out.flush();
      return CopyResult::read_error;
    }
    if (chunk.empty()) break;
    at_start = put_lines(chunk.data(), chunk.data() + chunk.size(), out, at_start, lines);
    if (out.status() != HostStatus::ok) {
      cause = out.status();
      return CopyResult::write_error;
    }
  }
  cause = out.flush();
  return cause == HostStatus::ok ? CopyResult::ok : CopyResult::write_error;
}
