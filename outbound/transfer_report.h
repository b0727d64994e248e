// How the copier and the plan speak to whoever runs them: diagnostic lines
// for the log, warnings, errors and progress. The run implements it with
// the log, the console and the status line; tests record it.
#ifndef HOLDXFER_OUTBOUND_TRANSFER_REPORT_H
#define HOLDXFER_OUTBOUND_TRANSFER_REPORT_H

#include <string>
#include <string_view>
#include <utility>

#include "host/host.h"

// Why something was not handed over: the host path of what failed and the
// status of the call that failed, which the error's detail line shows.
// Where no call failed (a busy node) the reason says why instead; where
// nothing on the host failed at all (a root that is an outbound itself)
// the host path is empty and the error has no detail line.
struct FailureCause {
  FailureCause() = default;
  FailureCause(std::string path, HostStatus st, std::string why = std::string())
      : host_path(std::move(path)), status(st), reason(std::move(why)) {}
  std::string host_path;
  HostStatus status;
  std::string reason;
};

class TransferReport {
 public:
  virtual ~TransferReport() = default;
  // A line of the diagnostic log, freshly stamped; text brings its own
  // line feed, or the line goes on with diagnostic_more.
  virtual void diagnostic(std::string_view text) = 0;
  virtual void diagnostic_more(std::string_view text) = 0;
  // Something the sysop should know; the run goes on unharmed.
  virtual void warning(std::string_view text) = 0;
  // Something that failed: a hold flow file was not handed over.
  virtual void error(std::string_view text, const FailureCause& cause) = 0;
  // A hold flow file held back for a busy node: an error that a later run
  // mends by itself, which a quiet run keeps out of a person's mail.
  virtual void busy(std::string_view text, const FailureCause& cause) { error(text, cause); }
  // A hold flow file handed over, "<flow file> -> <H. name> (<kind>)\n":
  // the record of which list became which destination, said once the
  // destination took its name.
  virtual void handed_over(std::string_view text) = 0;
  // copied of total hold flow files are done; dir is being copied from.
  virtual void progress(long copied, long total, std::string_view dir) = 0;
};

#endif
