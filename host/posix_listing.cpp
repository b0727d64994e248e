// Directory listings (every entry with what it is, a symbolic link not
// followed, and whether it leads to a directory), when an entry was last
// modified, and the looks a dry run takes in place of opening.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/posix_fd.h"
#include "host/posix_host.h"

HostStatus PosixHost::list_dir(const std::string& host_path, DirListing& entries) {
  entries.clear();
  DIR* dir = nullptr;
  if (effective_root()) {
    // Opened as root opens any path, a directory reached through a link of
    // another user not listed nor anything in it read; from its parent as
    // the thread holds it, so the point directories of an outbound are each
    // one call.
    int parent = AT_FDCWD, fd = -1;
    std::string name;
    HostStatus st = trusted_parent(host_path, parent, name);
    if (st == HostStatus::ok)
      st = open_trusted_at(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, fd);
    if (st != HostStatus::ok) return st;
    dir = ::fdopendir(fd);
    if (!dir) {
      st = status_from_errno();
      (void)::close(fd);
      return st;
    }
  } else {
    dir = ::opendir(host_path.c_str());
    if (!dir) return status_from_errno();
  }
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
  if (::stat(host_path.c_str(), &st) != 0) {
    HostStatus failed = status_from_errno();
    // A link that leads nowhere still stands, as a flag does: its own time,
    // not the "no such file" of what it names.
    if (failed != HostStatus::not_found || ::lstat(host_path.c_str(), &st) != 0) return failed;
  }
  mtime = st.st_mtime;
  return HostStatus::ok;
}
HostStatus PosixHost::file_type(const std::string& host_path, EntryType& type) {
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) return status_from_errno();
  type = type_of(st.st_mode);
  return HostStatus::ok;
}

// Safe on any thread: stat keeps nothing, and list_dir only the
// directories each thread holds for itself (run as root).
HostStatus PosixHost::list_named_dir(const std::string& host_path, DirListing& entries) {
  return list_dir(host_path, entries);
}
HostStatus PosixHost::named_type(const std::string& host_path, EntryType& type) {
  struct stat st;
  if (effective_root()) {
    // Run as root, whether a file stands behind another user's link is
    // none of the run's to tell: what a list names is looked for as the
    // walk looks, through trusted links only.
    // A link of another user's at the name that leads nowhere tells no
    // more than one that leads to root's file.
    int fd = -1;
    HostStatus st_open = open_trusted_at(AT_FDCWD, host_path.c_str(), O_PATH | O_CLOEXEC, 0, fd);
    if (st_open == HostStatus::not_found && ::lstat(host_path.c_str(), &st) == 0 &&
        S_ISLNK(st.st_mode) && st.st_uid != 0)
      return HostStatus(HostStatus::untrusted_link);
    if (st_open != HostStatus::ok) return st_open;
    int looked = ::fstat(fd, &st);
    HostStatus st_look = looked != 0 ? status_from_errno() : HostStatus(HostStatus::ok);
    if (::close(fd) != 0 && looked == 0) return status_from_errno();
    if (looked != 0) return st_look;
  } else if (::stat(host_path.c_str(), &st) != 0) {
    return status_from_errno();
  }
  type = type_of(st.st_mode);
  return HostStatus::ok;
}

namespace {

// The directory a path names its last component in: "." for a bare name.
std::string parent_dir(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Run as root, what opening the log would refuse beyond the rights: a link
// on the way that root does not follow, one at its name that leads nowhere
// and is not root's, a second name another user gave a file.
HostStatus refused_as_root(const std::string& host_path) {
  int parent = AT_FDCWD;
  std::string name;
  std::uint32_t owner = 0;
  HostStatus st = trusted_parent(host_path, parent, name, &owner);
  if (st != HostStatus::ok) return st == HostStatus::untrusted_link ? st : HostStatus::ok;
  struct stat ls;
  if (::fstatat(parent, name.c_str(), &ls, AT_SYMLINK_NOFOLLOW) != 0) return HostStatus::ok;
  int fd = -1;
  st = open_trusted_at(parent, name.c_str(), O_PATH | O_CLOEXEC, 0, fd);
  if (st == HostStatus::not_found)
    return S_ISLNK(ls.st_mode) && ls.st_uid != 0 ? HostStatus(HostStatus::untrusted_link)
                                                  : HostStatus::ok;
  if (st != HostStatus::ok) return st == HostStatus::untrusted_link ? st : HostStatus::ok;
  struct stat fs;
  st = ::fstat(fd, &fs) == 0 ? refuse_foreign_hard_link(fs, owner) : HostStatus::ok;
  (void)::close(fd);
  return st;
}

// The effective user's rights, as an open would judge them: a directory
// to make a file in needs search and write.
HostStatus allowed(const std::string& path, int rights) {
  return ::faccessat(AT_FDCWD, path.c_str(), rights, AT_EACCESS) == 0 ? HostStatus::ok
                                                                       : status_from_errno();
}

}  // namespace

HostStatus PosixHost::can_append(const std::string& host_path) {
  struct stat st;
  bool stands = ::stat(host_path.c_str(), &st) == 0;
  if (stands && !S_ISDIR(st.st_mode) && !loggable(st.st_mode)) return HostStatus::not_regular;
  if (effective_root()) {
    HostStatus refused = refused_as_root(host_path);
    if (refused != HostStatus::ok) return refused;
  }
  if (stands) {
    if (S_ISDIR(st.st_mode)) return HostStatus(HostStatus::other_error, EISDIR);
    return S_ISREG(st.st_mode) ? allowed(host_path, W_OK) : HostStatus::ok;
  }
  if (errno != ENOENT) return HostStatus::ok;
  std::string dir = parent_dir(host_path);
  if (::stat(dir.c_str(), &st) != 0)
    return errno == ENOENT ? status_from_errno() : HostStatus::ok;
  return S_ISDIR(st.st_mode) ? allowed(dir, W_OK | X_OK) : HostStatus::ok;
}

HostStatus PosixHost::can_create_in(const std::string& host_dir) {
  if (effective_root()) {
    int fd = -1;
    HostStatus st = trusted_dir(host_dir, fd);
    if (st == HostStatus::untrusted_link) return st;
  }
  struct stat st;
  if (::stat(host_dir.c_str(), &st) != 0) return status_from_errno();
  if (!S_ISDIR(st.st_mode)) return HostStatus(HostStatus::other_error, ENOTDIR);
  return allowed(host_dir, W_OK | X_OK);
}
