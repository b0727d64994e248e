#include "outbound/hold_transfer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "host/byte_scan.h"
#include "outbound/flow_name.h"
#include "run/run_log.h"
#include "run/run_settings.h"

namespace {

class LogEcho : public LineEcho {
 public:
  explicit LogEcho(RunContext& run) : run_(run) {}
  void begin_line() override {
    make_stamp(run_);
    log_stamped(run_, "containing ");
  }
  void text(std::string_view piece) override { log_continue(run_, piece); }
  // The copy keeps its missing line feed; the log line still ends.
  void end_unterminated() override { log_continue(run_, "\n"); }

 private:
  RunContext& run_;
};

// Copies what this run already wrote under the name, so that the new copy
// holds both flow lists; a last line without a line feed gets one, or the
// first line of the next list would join it.
bool copy_earlier_output(RunContext& run, const std::string& host_path,
                         TextWriter& out) {
  std::unique_ptr<ByteSource> earlier;
  if (run.host.open_read(host_path, earlier) != HostStatus::ok) return false;
  char buf[64 * 1024];
  char last = '\n';
  for (;;) {
    std::size_t got = 0;
    if (earlier->read(buf, sizeof buf, got) != HostStatus::ok) return false;
    if (got == 0) break;
    last = buf[got - 1];
    if (out.write_raw(std::string_view(buf, got)) != HostStatus::ok) return false;
  }
  if (last != '\n') return out.write_raw("\r\n") == HostStatus::ok;
  return true;
}

// Writes text straight into the writer's buffer, a line feed as CR LF and a
// "#" that starts a line as "~"; returns whether the next text starts a
// line. Flow files are mostly short lines, so the line feeds are found
// sixteen bytes at a time.
bool put_lines(const char* p, const char* end, TextWriter& out, bool at_start) {
  while (p < end) {
    // Every byte may double (a line feed), and the room is limited.
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(end - p),
                                          TextWriter::reserve_limit / 2);
    const char* stop = p + n;
    char* o = out.reserve(2 * n);
    if (at_start && *p == '#') {
      *o++ = '~';
      ++p;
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

CopyResult copy_flow_text(TextReader& in, TextWriter& out, LineEcho* echo) {
  bool at_start = true;
  for (;;) {
    std::string_view chunk;
    if (in.next_chunk(chunk) != HostStatus::ok) return CopyResult::read_error;
    if (chunk.empty()) break;
    if (!echo) {
      at_start = put_lines(chunk.data(), chunk.data() + chunk.size(), out, at_start);
      if (out.status() != HostStatus::ok) return CopyResult::write_error;
      continue;
    }
    std::size_t pos = 0;
    while (pos < chunk.size()) {
      if (at_start) {
        if (echo) echo->begin_line();
        if (chunk[pos] == '#') {
          out.write("~");
          if (echo) echo->text("~");
          ++pos;
          at_start = false;
          continue;
        }
      }
      const char* lf = static_cast<const char*>(
          std::memchr(chunk.data() + pos, '\n', chunk.size() - pos));
      std::size_t end = lf ? static_cast<std::size_t>(lf - chunk.data()) + 1
                           : chunk.size();
      std::string_view piece = chunk.substr(pos, end - pos);
      out.write(piece);
      if (echo) echo->text(piece);
      at_start = lf != nullptr;
      pos = end;
    }
    if (out.status() != HostStatus::ok) return CopyResult::write_error;
  }
  if (!at_start && echo) echo->end_unterminated();
  return out.flush() == HostStatus::ok ? CopyResult::ok : CopyResult::write_error;
}

TransferResult transfer_hold_file(RunContext& run, TransferState& state,
                                  const std::string& source_path,
                                  const std::string& source_host_path,
                                  const std::string& domain, std::int32_t zone,
                                  std::int32_t net, std::int32_t node,
                                  std::int32_t point) {
  RunSettings& s = run.settings;
  std::string name = "H." + std::to_string(zone) + "." + std::to_string(net) +
                     "." + std::to_string(node) + "." + std::to_string(point) +
                     "." + domain;
  std::string dest_path = s.output_dir + path_separator + name;

  if (s.diagnostics) {
    make_stamp(run);
    log_stamped(run, domain + "#" + std::to_string(zone) + ":" +
                         std::to_string(net) + "/" + std::to_string(node) +
                         "." + std::to_string(point) + " ... copy HLO file\n");
    log_stamped(run, source_path + " to .. Plume outbound " + dest_path + "\n");
  }

  std::unique_ptr<ByteSource> source;
  if (run.host.open_read(source_host_path, source) != HostStatus::ok) {
    console_err(run, "Error opening " + source_path + " for reading\n");
    return TransferResult::read_failed;
  }
  std::unique_ptr<OutputFile> created;
  if (run.host.create_output(s.output_host_dir, created) != HostStatus::ok) {
    console_err(run, "Error opening " + dest_path + " for writing\n");
    return TransferResult::write_failed;
  }
  OutputFile* file = created.get();
  TextWriter out(std::move(created));
  TextReader in(std::move(source));

  bool appending = state.written.contains(name);
  if (appending) {
    report_warning(run, "WARNING: " + source_path + " also maps to " +
                            dest_path + "; appended\n");
    std::string earlier = s.output_host_dir;
    if (earlier.empty() || earlier.back() != '/') earlier += '/';
    if (!copy_earlier_output(run, earlier + name, out)) {
      console_err(run, "Error writing " + dest_path + "\n");
      return TransferResult::write_failed;
    }
  }

  LogEcho echo(run);
  CopyResult copied = copy_flow_text(in, out, s.diagnostics ? &echo : nullptr);
  if (copied == CopyResult::read_error) {
    console_err(run, "Error reading " + source_path + "\n");
    return TransferResult::read_failed;
  }
  if (copied != CopyResult::ok || out.close() != HostStatus::ok ||
      file->publish(name) != HostStatus::ok) {
    console_err(run, "Error writing " + dest_path + "\n");
    return TransferResult::write_failed;
  }
  if (!appending) state.written.insert(name);
  return TransferResult::copied;
}
