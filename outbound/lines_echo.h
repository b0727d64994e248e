// The "containing" lines of the diagnostic log: a copy's lines as it was
// written, with the lines it left out as sent among them where they stood,
// each control byte shown as "?" (printable), so that a list's line cannot
// forge a line of the log; the copy itself keeps its bytes.
// The committer's thread only; it owns the buffer a large copy is read
// back through.
#ifndef HOLDXFER_OUTBOUND_LINES_ECHO_H
#define HOLDXFER_OUTBOUND_LINES_ECHO_H

#include <vector>

#include "outbound/copy_step.h"
#include "outbound/transfer_report.h"

class LinesEcho {
 public:
  // Without diagnostics nothing is echoed, and no buffer is kept.
  explicit LinesEcho(bool diagnostics) : buf_(diagnostics ? 64 * 1024 : 0) {}
  // Its worker kept the text of a small copy, a larger one is read back.
  // Its line ends are CR LF; the log writes its own.
  void echo(const PreparedCopy& prepared, TransferReport& report);

 private:
  std::vector<char> buf_;
};

#endif
