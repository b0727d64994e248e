// Why a hold flow file is not carried out, for the run and the dry run
// alike: its node is busy, a claim of an interrupted move stands beside
// it, it changed while a copy run read it, its node's flag could not be
// made, it is not a file the run opens.
// One function says it, so a run and its dry run say it the same way.
// Called on the run's thread (the walk's, the committer's, the dry run's):
// a busy flag's detail asks the host when the flag was made.
#ifndef HOLDXFER_OUTBOUND_HELD_BACK_H
#define HOLDXFER_OUTBOUND_HELD_BACK_H

#include <ctime>
#include <string>

#include "host/host.h"
#include "outbound/transfer_plan.h"
#include "outbound/transfer_report.h"

enum class HeldBack : unsigned char {
  busy_flag,     // a busy flag of its node stands (cause_host names it)
  claim_beside,  // a claim of an interrupted move stands beside it
  // A copy run's list that ended inside a line and was not, when looked at
  // again, as it had been read: a writer was at work (second_look.h).
  changed_while_read,
  no_flag,       // its node's flag could not be made (status says why)
  not_regular,   // neither a file nor a link to one: the run would refuse it
};

// Whether the reason is a busy node (its flag, a claim beside it, a writer
// at its list), which a later run mends by itself, rather than a failure
// the sysop must mend.
constexpr bool node_busy(HeldBack why) {
  return why == HeldBack::busy_flag || why == HeldBack::claim_beside ||
         why == HeldBack::changed_while_read;
}

// An error line and its detail.
struct ErrorLine {
  std::string text;
  FailureCause cause;
};

// What is said of a flow file held back: cause_host is the busy flag found
// (busy_flag only), status the failure of the flag's making (no_flag only).
ErrorLine held_back_error(Host& host, HeldBack why, const StepPaths& paths,
                          const std::string& cause_host = std::string(),
                          HostStatus status = HostStatus::ok);

// Why a node is busy, for the detail line: its flag and since when.
FailureCause busy_cause(Host& host, std::string flag_host);

// A flag's time as messages show it, "YYYY-MM-DD HH:MM" in local time.
std::string flag_time_text(Host& host, std::time_t when);

#endif
