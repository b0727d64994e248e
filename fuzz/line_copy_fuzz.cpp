// Arbitrary bytes as a flow file through the copy: the output is the input
// cut at the first 0x1A, without carriage returns, each line feed written
// as CR LF and a "#" that starts a line turned into "~"; and the copy tells
// whether a line names a file under C:\BT as a line-by-line test does.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/text_file.h"
#include "memory_io.h"
#include "outbound/line_rewrite.h"

namespace {

std::string expected_copy(const std::string& in) {
  std::string cut = in.substr(0, in.find('\x1a'));
  std::string text;
  for (char c : cut)
    if (c != '\r') text += c;
  std::string out;
  bool at_start = true;
  for (char c : text) {
    if (at_start && c == '#') {
      out += '~';
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
    at_start = c == '\n';
  }
  return out;
}

char fold(char c) {
  if (c == '\\') return '/';
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a line of the copy's text names a file under C:\BT.
bool names_file_under_root(const std::string& in) {
  std::string cut = in.substr(0, in.find('\x1a'));
  std::string text;
  for (char c : cut)
    if (c != '\r') text += c;
  const std::string prefix = "c:/bt/";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    if (!line.empty() && std::string("#^~-!@").find(line[0]) != std::string::npos)
      line.erase(0, 1);
    if (line.size() >= prefix.size()) {
      bool same = true;
      for (std::size_t i = 0; i < prefix.size(); ++i) same = same && fold(line[i]) == prefix[i];
      if (same) return true;
    }
    if (lf == std::string::npos) break;
    start = lf + 1;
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
  return 0;
}
