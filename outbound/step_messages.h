// Every line said of a step, a flow file the walk met or a destination, in
// one place, so that a run and its dry run say each the same way: error
// lines with their causes (the detail line), the held-back lines, the
// warnings, and the dry run's plan lines. The functions only word; whoever
// calls them says the line. Called on the run's thread: a busy flag's
// detail asks the host when the flag was made.
#ifndef HOLDXFER_OUTBOUND_STEP_MESSAGES_H
#define HOLDXFER_OUTBOUND_STEP_MESSAGES_H

#include <cstdint>
#include <ctime>
#include <string>

#include "host/host.h"
#include "outbound/held_back.h"
#include "outbound/output_listing.h"
#include "outbound/transfer_plan.h"
#include "outbound/transfer_report.h"

// An error line and its cause, which the detail line shows.
struct ErrorLine {
  std::string text;
  FailureCause cause;
};

// Says an error line.
inline void say_error(TransferReport& report, const ErrorLine& e) {
  report.error(e.text, e.cause);
}

// Says the line of a flow file held back: a busy node's as busy, which a
// quiet run keeps off the console, any other as an error.
inline void say_held_back(TransferReport& report, HeldBack why, const ErrorLine& e) {
  if (node_busy(why))
    report.busy(e.text, e.cause);
  else
    report.error(e.text, e.cause);
}

// "Error opening <shown> for reading", "... for writing", "Error reading
// <shown>", "Error writing <shown>", each with the host path and status
// that failed.
ErrorLine error_opening_for_reading(const std::string& shown, std::string host_path,
                                    HostStatus status);
ErrorLine error_opening_for_writing(const std::string& shown, std::string host_path,
                                    HostStatus status);
ErrorLine error_reading(const std::string& shown, std::string host_path, HostStatus status);
ErrorLine error_writing(const std::string& shown, std::string host_path, HostStatus status);

// What is said of a flow file held back: cause_host is the busy flag found
// (busy_flag only), status the failure of the flag's making (no_flag
// only). Files of the root and of a directory whose zone is a guess are
// said of by the walk, once for their directory.
ErrorLine held_back_error(Host& host, HeldBack why, const StepPaths& paths,
                          const std::string& cause_host = std::string(),
                          HostStatus status = HostStatus::ok);

// Why a node is busy, for the detail line: its flag and since when.
FailureCause busy_cause(Host& host, std::string flag_host);

// A flag's time as messages show it, "YYYY-MM-DD HH:MM" in local time.
std::string flag_time_text(Host& host, std::time_t when);

// A claim that kept changing while it was moved.
ErrorLine changed_while_moved(const StepPaths& paths);

// The warnings: a file of the tree no run hands over, a domain taken from
// the primary entry for want of one, a step appended to an earlier one of
// the same destination, a destination that stood before the run.
std::string not_handed_over(const std::string& shown);
std::string fallback_domain(std::int32_t zone, std::int32_t net);
std::string also_maps_to(const std::string& source_shown, const std::string& dest_shown);
std::string merged_into_existing(const std::string& dest_shown);

// What is said of a step before it is carried out: with diagnostics the
// line that found it, then the warning when its domain is the fallback.
void emit_step_preamble(const PlanStep& step, bool diagnostics, TransferReport& report);

// The dry run's lines: an outbound's zone and why, a step's destination
// and what it does there, and how many steps the run would carry out.
std::string zone_line(const std::string& dir_shown, std::int32_t zone,
                      const std::string& reason);
std::string plan_line(const std::string& flow_shown, const std::string& dest_name,
                      DestinationAction action);
std::string planned_line(long planned, bool move);
// The flow files and packets of other flavours the run leaves for the old
// mailer, counted.
std::string left_for_old_mailer_line(long other_flavours);

#endif
