// What a call of the host came to: the kind of failure and the error
// number of the system call that failed, and the words that say why.
#ifndef HOLDXFER_HOST_HOST_STATUS_H
#define HOLDXFER_HOST_HOST_STATUS_H

#include <string>

// What a call came to. A failure keeps the error number of the system call
// that failed (errno), or 0 where no call failed: not_regular is the
// program's own refusal of a FIFO or a device, untrusted_link its refusal,
// run as root, of a symbolic link that someone other than root or the owner
// of what it points to could have planted.
struct HostStatus {
  // exists: a name was to be made where something stands already;
  // changed: a merge's destination kept changing between its read and the
  // rename of the result over it (the program's own verdict, no call's);
  // link_stands: a symbolic link stands where a file was to be read, and
  // is not read through.
  enum Kind : unsigned char {
    ok, not_found, not_regular, exists, other_error, untrusted_link, changed,
    foreign_hard_link, link_stands
  };
  constexpr HostStatus(Kind k = ok, int e = 0) noexcept : kind(k), error(e) {}
  // ENOENT is not_found; every other number other_error.
  static HostStatus from_errno(int e) noexcept;
  Kind kind;
  int error;
};
inline bool operator==(HostStatus s, HostStatus::Kind k) { return s.kind == k; }
inline bool operator!=(HostStatus s, HostStatus::Kind k) { return s.kind != k; }

// The system's words for a failure ("No space left on device"), or the
// program's own for what it refuses ("not a regular file", "symbolic link
// owned by another user"). The run's thread only: the system's words may
// come from a buffer every caller shares.
std::string describe(HostStatus status);

#endif
