# What the move suites share, sourced after lib.sh: the line a run's own
# flag holds, what a move may leave in the old outbound, a copy run on a
# twin of the case to hold a move against, helpers that act when a file
# appears, the tracer's calls joined back into one line each, and a library
# that refuses unnamed files or the removal of claims.

HOST=$(uname -n)
P='D:\plume\mailer\outbound_mail'
HAVE_STRACE=
command -v strace >/dev/null 2>&1 && HAVE_STRACE=1

# dead_pid: a process id that ran on this host and has ended.
dead_pid() {
  local pid
  pid=$(sh -c 'echo $$')
  while kill -0 "$pid" 2>/dev/null; do pid=$(sh -c 'echo $$'); done
  printf '%s' "$pid"
}

# own_line PID: the line a flag of this program holds.
own_line() { printf '%s holdxfer %s\n' "$1" "$HOST"; }

# leftovers: what of a move stands under C:, one path a line relative to
# $T/c, sorted: hold flow files (in any directory), claims, the program's
# temporary files, and flags holding the program's line.
leftovers() {
  local f
  (cd "$T/c" && find . -type f | LC_ALL=C sort) | while IFS= read -r f; do
    f=${f#./}
    case ${f##*/} in
      *.[hH][lL][oO] | *.hxfmove) printf '%s\n' "$f" ;;
      .hxf.*.tmp) [[ ${f##*/} =~ ^\.hxf\.[0-9]+\.[0-9]+\.tmp$ ]] && printf '%s\n' "$f" ;;
      *.[bB][sS][yY])
        [[ $(cat "$T/c/$f"; printf x) =~ ^[0-9]+\ holdxfer\ $HOST$'\n'x$ ]] && printf '%s\n' "$f"
        ;;
    esac
  done
}
# want_left PATH...: exactly these leftovers (sorted as leftovers sorts).
want_left() {
  local got
  got=$(leftovers | paste -sd ' ')
  [ "$got" = "$*" ] || fail "the old outbound holds '$got', wanted '$*'"
}

# full_state DIR: tree_state with the inode and modification time of every
# entry, so that a run that renames, rewrites or touches anything shows.
full_state() {
  (cd "$1" && find . -printf '%p %y %m %i %T@ %s %l\n' | LC_ALL=C sort &&
    find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}
# files_state DIR: names, modes, bytes and modification times of the files
# under DIR (directories left out: a move changes theirs).
files_state() {
  (cd "$1" && find . ! -type d -printf '%p %y %m %T@ %l\n' | LC_ALL=C sort &&
    find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}

# twin_make: a copy of the case as it stands, in $T.twin.
twin_make() {
  rm -rf "$T.twin"
  cp -a "$T" "$T.twin"
}
# twin_run ARGS: a run with ARGS in the twin (as the same user, under the
# same prefix); its status, console, output directory and, with $LOG naming
# a file under the case, its log, kept under $T/twin with the twin's paths
# written as the case's.
twin_run() {
  local case_t=$T
  T=$case_t.twin
  OUT=$T/d/plume/mailer/outbound_mail
  hx "$@"
  local st=$status
  T=$case_t
  OUT=$T/d/plume/mailer/outbound_mail
  mkdir -p "$T/twin"
  echo "$st" >"$T/twin/status"
  # The move's summary says "moved" where the copy's says "handed over".
  local moved='s/ hold flow files handed over (/ hold flow files moved (/'
  sed "s|$T.twin|$T|g; $moved" "$T.twin/stdout" >"$T/twin/stdout"
  sed "s|$T.twin|$T|g" "$T.twin/stderr" >"$T/twin/stderr"
  if [ -d "$T.twin/d/plume/mailer/outbound_mail" ]; then
    tree_state "$T.twin/d/plume/mailer/outbound_mail" >"$T/twin/outputs"
  else
    : >"$T/twin/outputs"
  fi
  if [ -n "${LOG:-}" ] && [ -f "$T.twin/$LOG" ]; then
    sed "s/^$STAMP_RE/<S>/; s|$T.twin|$T|g; $moved" "$T.twin/$LOG" >"$T/twin/log"
  fi
}
# want_like_twin: the last run ended, printed, wrote and logged what the
# twin's run did.
want_like_twin() {
  want_status "$(cat "$T/twin/status")"
  want_stdout <"$T/twin/stdout"
  want_stderr <"$T/twin/stderr"
  if [ -d "$OUT" ]; then tree_state "$OUT" >"$T/outputs.now"; else : >"$T/outputs.now"; fi
  compare outputs "$T/outputs.now" <"$T/twin/outputs"
  if [ -n "${LOG:-}" ]; then
    if [ -f "$T/twin/log" ]; then want_log "$LOG" <"$T/twin/log"; else want_no_file "$LOG"; fi
  fi
}

# when_appears FILE SCRIPT: in the background, runs SCRIPT (with sh) once
# FILE exists, then touches FILE.done; gives up after 10 s. The helper's
# process id is in $helper.
when_appears() {
  (for _ in $(seq 1000); do
    if [ -e "$1" ]; then
      sh -c "$2"
      touch "$1.done"
      exit 0
    fi
    sleep 0.01
  done) &
  helper=$!
}
# helper_done FILE: waits for the helper, which must have acted.
helper_done() {
  wait "$helper"
  [ -e "$1.done" ] || fail "the helper never saw ${1##*/}"
  rm -f "$1.done"
}

# traced FILE TRACER-OPTIONS...: the next runs are made under strace -f,
# what it prints in FILE. LeakSanitizer cannot work under a tracer.
traced() {
  local file=$1
  shift
  PREFIX=(strace -f -qq -o "$file" "$@")
  [ -n "$SANITIZED" ] && EXTRA_ENV+=(ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0)
  return 0
}

# joined_trace FILE: strace -f lines with each call split by another
# thread (<unfinished ...> and <... resumed>) put back together at the
# place it started; the process id prefix dropped.
joined_trace() {
  awk '
    / <unfinished \.\.\.>$/ {
      line = $0; sub(/ <unfinished \.\.\.>$/, "", line); pid = $1
      sub(/^[0-9]+ +/, "", line); out[++n] = line; open_at[pid] = n; next
    }
    /^[0-9]+ +<\.\.\. [a-z0-9_]+ resumed>/ {
      pid = $1; rest = $0; sub(/^[0-9]+ +<\.\.\. [a-z0-9_]+ resumed>/, "", rest)
      if (pid in open_at) { out[open_at[pid]] = out[open_at[pid]] rest; delete open_at[pid] }
      next
    }
    { line = $0; sub(/^[0-9]+ +/, "", line); out[++n] = line }
    END { for (i = 1; i <= n; i++) print out[i] }' "$1"
}

# The preload library, built once: with HXSHIM_NO_TMPFILE set it refuses
# unnamed files (EOPNOTSUPP, as a network file system does); with
# HXSHIM_KEEP set to a suffix it refuses to remove names ending in it (EIO).
SHIM=
shim_build() {
  [ -n "$SHIM" ] && return 0
  local cc
  cc=$(command -v cc || command -v gcc || command -v clang) || return 1
  cat >"$TMPROOT/shim.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int refused(int flags) {
  return getenv("HXSHIM_NO_TMPFILE") && (flags & O_TMPFILE) == O_TMPFILE;
}
static int kept(const char *path) {
  const char *s = getenv("HXSHIM_KEEP");
  size_t n, m;
  if (!s || !*s || !path) return 0;
  n = strlen(path);
  m = strlen(s);
  return n >= m && strcmp(path + n - m, s) == 0;
}
#define NEEDS_MODE(f) (((f) & O_CREAT) || ((f) & O_TMPFILE) == O_TMPFILE)
#define OPEN(name, ...)                                                  \
  int name(const char *path, int flags, ...) {                          \
    static int (*real)(const char *, int, ...);                         \
    mode_t mode = 0;                                                    \
    if (NEEDS_MODE(flags)) {                                            \
      va_list ap; va_start(ap, flags); mode = va_arg(ap, mode_t); va_end(ap); \
    }                                                                   \
    if (refused(flags)) { errno = EOPNOTSUPP; return -1; }              \
    if (!real) real = dlsym(RTLD_NEXT, #name);                          \
    return real(path, flags, mode);                                     \
  }
#define OPENAT(name)                                                     \
  int name(int dir, const char *path, int flags, ...) {                 \
    static int (*real)(int, const char *, int, ...);                    \
    mode_t mode = 0;                                                    \
    if (NEEDS_MODE(flags)) {                                            \
      va_list ap; va_start(ap, flags); mode = va_arg(ap, mode_t); va_end(ap); \
    }                                                                   \
    if (refused(flags)) { errno = EOPNOTSUPP; return -1; }              \
    if (!real) real = dlsym(RTLD_NEXT, #name);                          \
    return real(dir, path, flags, mode);                                \
  }
OPEN(open)
OPEN(open64)
OPENAT(openat)
OPENAT(openat64)

int unlink(const char *path) {
  static int (*real)(const char *);
  if (kept(path)) { errno = EIO; return -1; }
  if (!real) real = dlsym(RTLD_NEXT, "unlink");
  return real(path);
}
int unlinkat(int dir, const char *path, int flags) {
  static int (*real)(int, const char *, int);
  if (kept(path)) { errno = EIO; return -1; }
  if (!real) real = dlsym(RTLD_NEXT, "unlinkat");
  return real(dir, path, flags);
}
int remove(const char *path) {
  static int (*real)(const char *);
  if (kept(path)) { errno = EIO; return -1; }
  if (!real) real = dlsym(RTLD_NEXT, "remove");
  return real(path);
}
EOF
  "$cc" -shared -fPIC -O1 -o "$TMPROOT/shim.so" "$TMPROOT/shim.c" -ldl 2>"$TMPROOT/shim.err" ||
    return 1
  chmod 755 "$TMPROOT/shim.so"
  SHIM=$TMPROOT/shim.so
}
# shimmed VAR=VALUE...: the next runs are made with the preload library
# and these settings of it.
shimmed() {
  EXTRA_ENV+=("LD_PRELOAD=$SHIM" "$@")
  [ -n "$SANITIZED" ] && EXTRA_ENV+=(ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0)
  return 0
}

# Whether the program follows an error line with a detail line ("  path:
# why"). Where it does, a case's standard error and log are compared with
# the detail lines taken out, and each error line must have one.
DETAILS=
probe_details() {
  case_begin "probe: detail lines"
  ctl "$BASIC_CTL"
  put c/bt/outbound/00010001.bsy ''
  put c/bt/outbound/00010001.hlo 'a\n'
  hx
  sed -n 2p "$T/stderr" | grep -q '^  .*: ' && DETAILS=1
  return 0
}
# no_details FILE: FILE without detail lines, checking that each error line
# that wants one has one.
no_details() {
  if [ -z "$DETAILS" ]; then
    cat "$1"
    return
  fi
  awk -v what="$1" '
    function check() { if (want) { printf "no detail line after: %s\n", last > "/dev/stderr"; bad = 1 } }
    /^(<S>)?  / { want = 0; next }
    { check(); want = ($0 ~ /^(<S>)?(Error |Node busy, not copied: )/); last = $0; print }
    END { check(); exit bad }' "$1" || fail "an error line of $(basename "$1") has no detail line"
}
# want_err: standard error against stdin, detail lines aside.
want_err() {
  no_details "$T/stderr" >"$T/stderr.plain"
  compare stderr "$T/stderr.plain"
}
# want_log_plain LOG: the log against stdin, stamps and detail lines aside.
want_log_plain() {
  sed "s/^$STAMP_RE/<S>/" "$T/$1" | tr -d '\r' >"$T/log.unstamped.lf"
  no_details "$T/log.unstamped.lf" | sed 's/$/\r/' >"$T/log.plain"
  # The log's line ends are CR LF; the empty lines at its ends too.
  compare log "$T/log.plain"
}
