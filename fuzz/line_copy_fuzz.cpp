// Arbitrary bytes as a flow file through the copy: the output is the input
// without carriage returns and 0x1A bytes, each line feed written
// as CR LF, a "#" that starts a line turned into "~" and a line that starts
// with "~" left out (with the lines left out kept, when asked, where they
// stood); and the copy tells whether a line it keeps names a file under
// C:\BT as a line-by-line test does.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/text_file.h"
#include "memory_io.h"
#include "outbound/line_rewrite.h"

namespace {

// The text's lines, each with its line feed where it has one.
std::vector<std::string> lines_of(const std::string& in) {
  std::string text;
  for (char c : in)
    if (c != '\r' && c != '\x1a') text += c;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t lf = text.find('\n', start);
    std::size_t to = lf == std::string::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(start, to - start));
    start = to;
  }
  return lines;
}

std::string expected_copy(const std::string& in, SentLines* sent = nullptr) {
  std::string out;
  std::size_t written = 0;
  for (const std::string& line : lines_of(in)) {
    if (line[0] == '~') {
      if (sent) sent->lines.push_back(SentLines::Line{written, line});
      continue;
    }
    std::string copy = line;
    if (copy[0] == '#') copy[0] = '~';
    if (copy.back() == '\n') {
      copy.back() = '\r';
      copy += '\n';
      ++written;
    }
    out += copy;
  }
  return out;
}

char fold(char c) {
  if (c == '\\') return '/';
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a line of the copy's text names a file under C:\BT.
bool names_file_under_root(const std::string& in) {
  const std::string prefix = "c:/bt/";
  for (std::string line : lines_of(in)) {
    if (line[0] == '~') continue;  // sent already: not handed over
    if (std::string("#^-!@").find(line[0]) != std::string::npos) line.erase(0, 1);
    if (line.size() >= prefix.size()) {
      bool same = true;
      for (std::size_t i = 0; i < prefix.size(); ++i) same = same && fold(line[i]) == prefix[i];
      if (same) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the size of the reads, so that lines cross them.
  std::size_t max_read = data[0] % 16;
  std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string out;
  MemorySource source(in, max_read);
  MemorySink sink(out);
  TextReader reader(&source);
  TextWriter writer(&sink);
  HostStatus cause;
  RootLineTest lines("C:\\BT\\");
  if (copy_flow_text(reader, writer, cause, &lines) != CopyResult::ok) std::abort();
  if (out != expected_copy(in)) std::abort();
  if (lines.found() != names_file_under_root(in)) std::abort();
  // The same copy, keeping the lines it leaves out for the log.
  std::string counted;
  MemorySource again(in, max_read);
  MemorySink counted_sink(counted);
  TextReader reader2(&again);
  TextWriter writer2(&counted_sink);
  SentLines sent, want_sent;
  if (copy_flow_text(reader2, writer2, cause, &lines, &sent) != CopyResult::ok) std::abort();
  if (counted != expected_copy(in, &want_sent)) std::abort();
  if (lines.found() != names_file_under_root(in)) std::abort();
  if (sent.lines.size() != want_sent.lines.size()) std::abort();
  for (std::size_t i = 0; i < sent.lines.size(); ++i)
    if (sent.lines[i].after != want_sent.lines[i].after ||
        sent.lines[i].text != want_sent.lines[i].text)
      std::abort();
  return 0;
}
