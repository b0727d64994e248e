// Arbitrary bytes as a flow file through the copy: the output is the input
// cut at the first 0x1A, without carriage returns, each line feed written
// as CR LF and a "#" that starts a line turned into "~".
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/text_file.h"
#include "outbound/hold_transfer.h"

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

// Counts lines as the log would see them.
class CountingEcho : public LineEcho {
 public:
  std::string seen;
  int open = 0;
  void begin_line() override {
    if (open) std::abort();
    open = 1;
  }
  void text(std::string_view piece) override {
    if (!open) std::abort();
    seen.append(piece);
    if (!piece.empty() && piece.back() == '\n') open = 0;
  }
  void end_unterminated() override {
    if (!open) std::abort();
    open = 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the size of the reads, so that lines cross them.
  std::size_t max_read = data[0] % 16;
  std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string out, plain;
  CountingEcho echo;
  {
    TextReader reader(std::make_unique<MemorySource>(in, max_read));
    TextWriter writer(std::make_unique<MemorySink>(out));
    if (copy_flow_text(reader, writer, &echo) != CopyResult::ok) std::abort();
  }
  {
    // Without an echo the copy takes its fast path.
    TextReader reader(std::make_unique<MemorySource>(in, max_read));
    TextWriter writer(std::make_unique<MemorySink>(plain));
    if (copy_flow_text(reader, writer, nullptr) != CopyResult::ok) std::abort();
  }
  std::string want = expected_copy(in);
  if (out != want || plain != want) std::abort();
  std::string echoed;
  for (char c : out)
    if (c != '\r') echoed += c;
  if (echo.seen != echoed || echo.open) std::abort();
  return 0;
}
