// Directory listings: every entry with what it is, a symbolic link not
// followed, and whether it leads to a directory; and when an entry was last
// modified.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "host/posix_fd.h"
#include "host/posix_host.h"

HostStatus PosixHost::list_dir(const std::string& host_path, DirListing& entries) {
  entries.clear();
  DIR* dir = ::opendir(host_path.c_str());
  if (!dir) return status_from_errno();
  for (;;) {
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (!d) break;
    EntryType type = EntryType::other;
    switch (d->d_type) {
      case DT_REG: type = EntryType::regular; break;
      case DT_DIR: type = EntryType::directory; break;
      case DT_LNK: type = EntryType::symlink; break;
      case DT_UNKNOWN: {
        struct stat st;
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          type = type_of(st.st_mode);
        break;
      }
      default: break;
    }
    bool is_dir = type == EntryType::directory;
    if (type == EntryType::symlink) {
      struct stat st;
      is_dir = ::fstatat(::dirfd(dir), d->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries.add(d->d_name, is_dir, type);
  }
  int read_errno = errno;
  (void)::closedir(dir);
  if (read_errno != 0) {
    entries.clear();
    return HostStatus(HostStatus::other_error, read_errno);
  }
  entries.sort();
  return HostStatus::ok;
}

HostStatus PosixHost::modification_time(const std::string& host_path, std::time_t& mtime) {
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) return status_from_errno();
  mtime = st.st_mtime;
  return HostStatus::ok;
}
