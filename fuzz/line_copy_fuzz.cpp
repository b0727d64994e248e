// Arbitrary bytes as a flow file through the copy: the output is the input
// cut at the first 0x1A, without carriage returns, each line feed written
// as CR LF and a "#" that starts a line turned into "~".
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
  if (copy_flow_text(reader, writer, cause) != CopyResult::ok) std::abort();
  if (out != expected_copy(in)) std::abort();
  return 0;
}
