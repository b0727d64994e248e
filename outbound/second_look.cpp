#include "outbound/second_look.h"

#include "outbound/claim.h"
#include "outbound/flow_name.h"

std::optional<SecondLook> look_again(Host& host, const StepPaths& paths,
                                     const FileState& read, bool time_known) {
  // A flag of this program's form that the listing took for stale is no
  // session; claiming never meets one, since a move removed it first.
  StaleFlags stale(host);
  for (const std::string& name : node_flag_names(paths.flag_name())) {
    std::string flag = join_host_path(paths.dir_host(), name);
    EntryType type;
    if (host.entry_type(flag, type) != HostStatus::ok) continue;
    if (is_own_flag_name(name) && stale.stale(flag)) continue;
    return SecondLook{HeldBack::busy_flag, std::move(flag)};
  }
  FileState now;
  if (host.changed_at(paths.entry_host(), now) != HostStatus::ok || now.size != read.size ||
      (time_known && now.mtime_ns != read.mtime_ns))
    return SecondLook{HeldBack::changed_while_read, std::string()};
  return std::nullopt;
}
