// What the POSIX host's units share below the Host interface: the status an
// errno stands for, and writing a whole buffer to a descriptor.
#ifndef HOLDXFER_HOST_POSIX_FD_H
#define HOLDXFER_HOST_POSIX_FD_H

#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "host/host.h"

inline HostStatus status_from_errno() {
  return errno == ENOENT ? HostStatus::not_found : HostStatus::other_error;
}

inline HostStatus write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return HostStatus::other_error;
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return HostStatus::ok;
}

#endif
