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

}  // namespace

void look_again(Host& host, const StepPaths& paths, PreparedCopy& prepared) {
  if (prepared.outcome != PreparedCopy::copied || !prepared.ends_inside_line) return;
  // A flag of this program's form that the listing took for stale is no
  // session; claiming never meets one, since a move removed it first.
  StaleFlags stale(host);
  for (const std::string& name : node_flag_names(paths.flag_name())) {
    std::string flag = join_host_path(paths.dir_host(), name);
    EntryType type;
    if (host.entry_type(flag, type) != HostStatus::ok) continue;
    if (is_own_flag_name(name) && stale.stale(flag)) continue;
    return hold_back(prepared, HeldBack::busy_flag, std::move(flag));
  }
  const FileState& read = prepared.as_read;
  FileState now;
  if (host.changed_at(paths.entry_host(), now) != HostStatus::ok || now.size != read.size ||
      (prepared.time_known && now.mtime_ns != read.mtime_ns))
    hold_back(prepared, HeldBack::changed_while_read);
}
