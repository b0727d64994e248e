/*
 * Builds the lines said of a step and pairs each error text with a FailureCause that names the
 * host path behind it. held_back_error picks wording and cause by the HeldBack value and draws on
 * the plain error builders and on busy_cause. Nothing is kept between calls, and the host is asked
 * only for a busy flag's times. Most functions return their text; emit_step_preamble hands its
 * lines to the report itself.
 */
#include "outbound/step_messages.h"

#include <ctime>

// The path comes in two spellings: shown goes into the text, host_path into the cause. host_path
// is taken by value so that a caller's temporary is moved through.
ErrorLine error_opening_for_reading(const std::string& shown, std::string host_path,
                                    HostStatus status) {
  return ErrorLine{"Error opening " + shown + " for reading\n",
                   FailureCause(std::move(host_path), status)};
}

ErrorLine error_opening_for_writing(const std::string& shown, std::string host_path,
                                    HostStatus status) {
  return ErrorLine{"Error opening " + shown + " for writing\n",
                   FailureCause(std::move(host_path), status)};
}

ErrorLine error_reading(const std::string& shown, std::string host_path, HostStatus status) {
  return ErrorLine{"Error reading " + shown + "\n", FailureCause(std::move(host_path), status)};
}

ErrorLine error_writing(const std::string& shown, std::string host_path, HostStatus status) {
  return ErrorLine{"Error writing " + shown + "\n", FailureCause(std::move(host_path), status)};
}

ErrorLine held_back_error(Host& host, HeldBack why, const StepPaths& paths,
                          const std::string& cause_host, HostStatus status) {
  switch (why) {
    case HeldBack::busy_flag:
      return ErrorLine{"Node busy, not copied: " + paths.flow_shown() + "\n",
                       busy_cause(host, cause_host)};
    case HeldBack::claim_beside:
      // No host call failed here, so the status is ok and the reason is given in words.
      return ErrorLine{"Node busy, not copied: " + paths.flow_shown() + "\n",
                       FailureCause(paths.claim_host(), HostStatus::ok,
                                    "claimed by an interrupted move")};
    case HeldBack::changed_while_read:
      return ErrorLine{"Node busy, not copied: " + paths.flow_shown() + "\n",
                       FailureCause(paths.entry_host(), HostStatus::ok,
                                    "busy (it changed while it was read)")};
    // The error names the flag that could not be made, not the flow file.
    case HeldBack::no_flag: return error_writing(paths.flag_shown(), paths.flag_host(), status);
    // These three leave the switch and share the not-regular wording below. With no default label,
    // a compiler that checks enum switches can point here when a kind is added.
    case HeldBack::not_regular:
    case HeldBack::in_root:
    case HeldBack::unknown_domain: break;
  }
  return error_opening_for_reading(paths.flow_shown(), paths.entry_host(),
                                   HostStatus::not_regular);
}

std::string flag_time_text(Host& host, std::time_t when) {
  // Zeroed, so that strftime reads defined fields whatever local_time fills in.
  std::tm tm{};
  host.local_time(when, tm);
  char text[64];
  // strftime returns the length without the terminator, or 0 if the text did not fit, which would
  // give an empty string. With a four-digit year it is 16 characters, well within the 64.
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  return std::string(text, n);
}

FailureCause busy_cause(Host& host, std::string flag_host) {
  std::time_t since = 0;
  HostStatus st = host.modification_time(flag_host, since);
  std::string reason;
  if (st == HostStatus::ok) {
    // A flag that is a link is judged by its own time, not its target's:
    // the time shown is the one its age was judged by.
    EntryStamp own;
    // If the flag's own stamp cannot be had, the time from modification_time stands. The division
    // drops the fraction: 1700000000500000000 ns becomes 1700000000 s.
    if (host.flag_stamp(flag_host, own) == HostStatus::ok)
      since = static_cast<std::time_t>(own.state.mtime_ns / 1000000000);
    reason = "busy since " + flag_time_text(host, since);
  } else if (st == HostStatus::not_found) {
    // The session ended since the listing: the flag is gone, which the
    // system's "No such file" would only make look like a fault.
    reason = "busy (its flag was removed while it was looked at)";
  } else {
    // The cause below is built with status ok, so the real failure has to be described in the
    // reason or it would be lost.
    reason = "busy (" + describe(st) + ")";
  }
  // flag_host may be moved from only here, after the last host call that needs it.
  return FailureCause(std::move(flag_host), HostStatus::ok, std::move(reason));
}

ErrorLine changed_while_moved(const StepPaths& paths) {
  return ErrorLine{paths.flow_shown() + " changed while it was moved; kept for the next run\n",
                   FailureCause()};
}

std::string not_handed_over(const std::string& shown) {
  return "WARNING: " + shown + " is not handed over\n";
}

// Zone 2 and net 5020 read as "2:5020"; the node is left out.
std::string fallback_domain(std::int32_t zone, std::int32_t net) {
  return "WARNING: Fudging default domain for " + std::to_string(zone) + ":" +
         std::to_string(net) + "\n";
}

std::string also_maps_to(const std::string& source_shown, const std::string& dest_shown) {
  return "WARNING: " + source_shown + " also maps to " + dest_shown + "; appended\n";
}

std::string merged_into_existing(const std::string& dest_shown) {
  return "WARNING: " + dest_shown + " existed before this run; merged\n";
}

std::string zone_line(const std::string& dir_shown, std::int32_t zone,
                      const std::string& reason) {
  return dir_shown + " is zone " + std::to_string(zone) + " (" + reason + ")\n";
}

std::string plan_line(const std::string& flow_shown, const std::string& dest_name,
                      DestinationAction action) {
  // Any action other than these two leaves the line without a mark.
  const char* mark = action == DestinationAction::joins_run ? " (appended)"
                     : action == DestinationAction::merges  ? " (merged)"
                                                            : "";
  return flow_shown + " -> " + dest_name + mark + "\n";
}

std::string planned_line(long planned, bool move) {
  return std::to_string(planned) +
         (move ? " hold flow files to move\n" : " hold flow files to copy\n");
}

std::string left_for_old_mailer_line(long other_flavours) {
  return "left for the old mailer: " + std::to_string(other_flavours) +
         " flow files and packets of other flavours\n";
}

void emit_step_preamble(const PlanStep& step, bool diagnostics, TransferReport& report) {
  if (diagnostics) {
    std::string line = "found .HLO for net = " + std::to_string(step.net) +
                       ", node = " + std::to_string(step.node);
    // The point is named only for a step found in a point directory.
    if (step.in_point_dir) line += ", point = " + std::to_string(step.point);
    report.diagnostic(line + "\n");
  }
  // Does not depend on diagnostics: the fallback domain is warned of either way.
  if (step.fudged)
    report.warning(fallback_domain(step.zone, step.net));
}
