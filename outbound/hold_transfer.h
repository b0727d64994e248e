// Copies one hold flow file into the output directory under its
// "H.zone.net.node.point.domain" name, turning a "#" that starts a line into
// "~". The copy is written to a file no other program can see and is given
// its name only once every byte is written and the file is closed; on any
// failure that file is removed, so no half-written flow file is ever visible.
// A second source of one run that maps to the same name is appended to what
// the first wrote, through a fresh copy of both, never in place.
#ifndef HOLDXFER_OUTBOUND_HOLD_TRANSFER_H
#define HOLDXFER_OUTBOUND_HOLD_TRANSFER_H

#include <cstdint>
#include <string>
#include <string_view>
#include "host/text_file.h"
#include "outbound/name_set.h"

struct RunContext;

// Sees each line of a copy as it is written, for the diagnostic log.
class LineEcho {
 public:
  virtual ~LineEcho() = default;
  virtual void begin_line() = 0;
  virtual void text(std::string_view piece) = 0;  // the line feed comes here too
  virtual void end_unterminated() = 0;            // the last line had none
};

enum class CopyResult { ok, read_error, write_error };

// Streams a flow file's text into out with the "#" rewrite; lines of any
// length stay whole. Flushes out but does not close it.
CopyResult copy_flow_text(TextReader& in, TextWriter& out, LineEcho* echo);

enum class TransferResult { copied, read_failed, write_failed };

// The destination names written so far in this run.
struct TransferState {
  NameSet written;
};

TransferResult transfer_hold_file(RunContext& run, TransferState& state,
                                  const std::string& source_path,
                                  const std::string& source_host_path,
                                  const std::string& domain, std::int32_t zone,
                                  std::int32_t net, std::int32_t node,
                                  std::int32_t point);

#endif
