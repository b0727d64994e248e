/*
 * Turns the reason a flow file is held back into the error line for it, a message and the cause
 * behind it. The signs of a busy node share one message and differ in the cause, and for a busy
 * flag the host is asked how long it has stood.
 */
#include "outbound/held_back.h"

#include <ctime>

// cause_host is used for busy_flag alone and status for no_flag alone; the other reasons take
// their path from paths and bring their own status.
ErrorLine held_back_error(Host& host, HeldBack why, const StepPaths& paths,
                          const std::string& cause_host, HostStatus status) {
  switch (why) {
    case HeldBack::busy_flag:
    case HeldBack::claim_beside:
    case HeldBack::changed_while_read:
      return ErrorLine{"Node busy, not copied: " + paths.flow_shown() + "\n",
                       why == HeldBack::busy_flag ? busy_cause(host, cause_host)
                       : why == HeldBack::claim_beside
                           ? FailureCause(paths.claim_host(), HostStatus::ok,
                                          "claimed by an interrupted move")
                           : FailureCause(paths.entry_host(), HostStatus::ok,
                                          "busy (it changed while it was read)")};
    case HeldBack::no_flag:
      return ErrorLine{"Error writing " + paths.flag_shown() + "\n",
                       FailureCause(paths.flag_host(), status)};
    case HeldBack::not_regular: break;
  }
  return ErrorLine{"Error opening " + paths.flow_shown() + " for reading\n",
                   FailureCause(paths.entry_host(), HostStatus::not_regular)};
}

std::string flag_time_text(Host& host, std::time_t when) {
  std::tm tm{};
  host.local_time(when, tm);
  char text[64];
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  // strftime returns the length without the closing NUL, so the text is cut exactly there.
  return std::string(text, n);
}

FailureCause busy_cause(Host& host, std::string flag_host) {
  std::time_t since = 0;
  HostStatus st = host.modification_time(flag_host, since);
  std::string reason;
  if (st == HostStatus::ok) {
    reason = "busy since " + flag_time_text(host, since);
  } else if (st == HostStatus::not_found) {
    // The session ended since the listing: the flag is gone, which the
    // system's "No such file" would only make look like a fault.
    reason = "busy (its flag was removed while it was looked at)";
  } else {
    reason = "busy (" + describe(st) + ")";
  }
  // What the look at the flag met is already worded in reason, so its status is not handed on.
  return FailureCause(std::move(flag_host), HostStatus::ok, std::move(reason));
}
