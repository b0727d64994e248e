#include "outbound/second_look.h"

#include <string>

#include "outbound/claim.h"
#include "outbound/flow_name.h"

namespace {

void hold_back(PreparedCopy& prepared, HeldBack why, std::string flag = std::string()) {
  prepared.outcome = PreparedCopy::held_back;
  prepared.held = why;
  prepared.cause_path = std::move(flag);
  prepared.file.reset();
  prepared.text.clear();
  prepared.in_memory = false;
}

// Whether a flag stands at path that the listing would honour: one older
// than BUSYTIMEOUT allows is taken as stale there, and so here.
bool flag_stands(Host& host, const std::string& path, std::int64_t stale_before_ns) {
  EntryStamp stamp;
  if (host.flag_stamp(path, stamp) != HostStatus::ok) return false;
  return stale_before_ns == 0 || stamp.state.mtime_ns >= stale_before_ns;
}

}  // namespace

void look_again(Host& host, const StepPaths& paths, std::int64_t stale_before_ns,
                PreparedCopy& prepared) {
  if (prepared.outcome != PreparedCopy::copied || !prepared.ends_inside_line) return;
  // A flag of this program's form that the listing took for stale is no
  // session; claiming never meets one, since a move removed it first.
  StaleFlags stale(host);
  std::string own = paths.flag_host();
  if (flag_stands(host, own, stale_before_ns) && !stale.stale(own))
    return hold_back(prepared, HeldBack::busy_flag, own);
  for (const std::string& flag : paths.other_flag_hosts())
    if (flag_stands(host, flag, stale_before_ns))
      return hold_back(prepared, HeldBack::busy_flag, flag);
  const FileState& read = prepared.as_read;
  FileState now;
  if (host.changed_at(paths.entry_host(), now) != HostStatus::ok || now.size != read.size ||
      (prepared.time_known && now.mtime_ns != read.mtime_ns))
    hold_back(prepared, HeldBack::changed_while_read);
}
