/*
 * Maps errno values to status kinds, and statuses to the words shown for them.
 */
#include "host/host_status.h"

#include <cerrno>
#include <cstring>

HostStatus HostStatus::from_errno(int e) noexcept {
  return HostStatus(e == ENOENT ? not_found : other_error, e);
}

std::string describe(HostStatus status) {
  // These kinds go before the errno text, so their words win whatever error holds; a failure of
  // another kind with error 0 reads "Unknown error".
  if (status == HostStatus::not_regular) return "not a regular file";
  if (status == HostStatus::untrusted_link) return "symbolic link owned by another user";
  if (status == HostStatus::changed) return "changed while it was merged";
  if (status == HostStatus::foreign_hard_link) return "hard link to a file of another user";
  if (status == HostStatus::link_stands) return "symbolic link";
  if (status.error != 0) return std::strerror(status.error);
  return status == HostStatus::ok ? "Success" : "Unknown error";
}
