/*
 * Logs a copy's text line by line, kept or read back in chunks, and puts each left-out line where
 * it stood by matching its count against the line feeds passed so far.
 */
#include "outbound/lines_echo.h"

#include <memory>
#include <string_view>

void LinesEcho::echo(const PreparedCopy& prepared, TransferReport& report) {
  std::unique_ptr<ByteSource> back;
  bool kept = prepared.echo_kept || prepared.in_memory;
  if (!kept && prepared.file->read_back(back) != HostStatus::ok) return;
  const std::vector<SentLines::Line>& sent = prepared.sent.lines;
  std::size_t line = 0, next_sent = 0;
  auto echo_sent = [&](std::size_t upto) {
    // A left-out line with after 2 comes once two line feeds have passed, ahead of the third
    // written line.
    for (; next_sent < sent.size() && sent[next_sent].after <= upto; ++next_sent) {
      std::string_view text = sent[next_sent].text;
      if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
      report.diagnostic("already sent ");
      report.diagnostic_more(printable(text));
      report.diagnostic_more("\n");
    }
  };
  bool at_start = true;
  for (bool first = true;; first = false) {
    std::string_view chunk;
    if (kept) {
      // Kept text is a single chunk, so the second round ends the loop.
      if (!first) break;
      chunk = prepared.in_memory ? prepared.text : prepared.echo;
    } else {
      std::size_t got = 0;
      if (back->read(buf_.data(), buf_.size(), got) != HostStatus::ok) break;
      chunk = std::string_view(buf_.data(), got);
    }
    if (chunk.empty()) break;
    while (!chunk.empty()) {
      if (at_start) {
        echo_sent(line);
        report.diagnostic("containing ");
        at_start = false;
      }
      std::size_t stop = chunk.find_first_of("\r\n");
      if (stop == std::string_view::npos) {
        report.diagnostic_more(printable(chunk));
        // at_start stays false, so a line cut by the chunk's end goes on without a second prefix.
        break;
      }
      report.diagnostic_more(printable(chunk.substr(0, stop)));
      if (chunk[stop] == '\n') {
        report.diagnostic_more("\n");
        at_start = true;
        ++line;
      }
      chunk.remove_prefix(stop + 1);
    }
  }
  // The copy keeps its missing line feed; the log line still ends.
  if (!at_start) report.diagnostic_more("\n");
  // The largest count lets out what stood after the last written line.
  echo_sent(static_cast<std::size_t>(-1));
}
