# End-to-end harness: each case runs the built binary in a fresh directory
# with an environment of its own and compares stdout, stderr, status and
# files byte for byte.
#
# Drive C: is $T/c (the Binkley side), drive D: is $T/d with the output
# directory $OUT = $T/d/plume/mailer/outbound_mail already made.

set -u
HOLDXFER=${1:?usage: $0 path/to/holdxfer [sanitized]}
# Each case runs in a directory of its own.
case $HOLDXFER in /*) ;; *) HOLDXFER=$PWD/$HOLDXFER ;; esac
SANITIZED=${2:-}
[ "$SANITIZED" = plain ] && SANITIZED=
NOTICE='Copyright (C) 2026 the HOLDXFER developers. Free software, no warranty.'
STAMP_RE='+ [0-3][0-9] [A-Z][a-z][a-z] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] HXF  '
TMPROOT=$(mktemp -d "${TMPDIR:-/tmp}/hxe2e.XXXXXX")
chmod 755 "$TMPROOT"
trap 'rm -rf "$TMPROOT"' EXIT
# Cases run as an unprivileged user must reach the binary, even from a
# checkout under /root, whatever wrapper starts it.
if [ "$(id -u)" = 0 ]; then
  cp "$HOLDXFER" "$TMPROOT/holdxfer"
  chmod 755 "$TMPROOT/holdxfer"
  HOLDXFER=$TMPROOT/holdxfer
fi
CASE=
T=
OUT=
EXTRA_ENV=()

# Failures are counted in a file: checks often run in a pipeline's subshell.
fail() {
  printf 'FAIL [%s]: %s\n' "$CASE" "$*"
  printf 'x\n' >>"$TMPROOT/failures"
}

case_begin() {
  CASE=$1
  T=$(mktemp -d "$TMPROOT/case.XXXXXX")
  chmod 755 "$T"
  OUT=$T/d/plume/mailer/outbound_mail
  mkdir -p "$T/c" "$OUT"
  EXTRA_ENV=()
  PREFIX=()
  LIMITS=
  TTY=
  SUMMARY=
}

# ctl TEXT: the control file HOLDXFER.CTL, TEXT with printf escapes.
ctl() { printf '%b' "$1" >"$T/HOLDXFER.CTL"; }

# put PATH TEXT: a file under $T, TEXT with printf escapes.
put() {
  mkdir -p "$(dirname "$T/$1")"
  printf '%b' "$2" >"$T/$1"
}

# hx ARGS: runs the binary in $T; sets $status. $LIMITS, when set, is run
# by the shell first (ulimit, trap); $PREFIX is a command to run it under;
# with $TTY set it runs on a pseudo-terminal (ARGS must need no quoting).
hx() {
  local cmd=("$HOLDXFER" "$@") temps_before temps_after
  temps_before=$(own_temps)
  [ -n "${TTY:-}" ] && cmd=(script -qec "$HOLDXFER $*" /dev/null)
  (cd "$T" && eval "${LIMITS:-}" && exec env -i PATH=/usr/bin:/bin TERM=dumb \
    LC_ALL=C TZ=UTC HOLDXFER_DRIVE_C="$T/c" HOLDXFER_DRIVE_D="$T/d" \
    "${EXTRA_ENV[@]}" "${PREFIX[@]}" "${cmd[@]}" >"$T/stdout" 2>"$T/stderr")
  status=$?
  temps_after=$(own_temps)
  if [ -n "$(comm -13 <(printf '%s\n' "$temps_before") <(printf '%s\n' "$temps_after"))" ]; then
    fail "a temporary file was left in the output directory"
  fi
}

# The regular files in the output directory named as the program's own
# temporary files, one a line, sorted.
own_temps() {
  [ -d "$OUT" ] || return 0
  find "$OUT" -maxdepth 1 -type f -name '.hxf.*.tmp' -printf '%f\n' |
    grep -E '^\.hxf\.[0-9]+\.[0-9]+\.tmp$' | LC_ALL=C sort
}

# hx_merged ARGS: as hx, with standard error into standard output.
hx_merged() {
  (cd "$T" && exec env -i PATH=/usr/bin:/bin TERM=dumb LC_ALL=C TZ=UTC \
    HOLDXFER_DRIVE_C="$T/c" HOLDXFER_DRIVE_D="$T/d" "${EXTRA_ENV[@]}" "${PREFIX[@]}" \
    "$HOLDXFER" "$@" >"$T/stdout" 2>&1)
  status=$?
}

want_status() { [ "$status" = "$1" ] || fail "status $status, wanted $1"; }

# compare NAME FILE: FILE against the expected bytes on stdin.
compare() {
  local want=$T/want.$1
  cat >"$want"
  if ! cmp -s "$want" "$2"; then
    fail "$1 differs"
    diff <(od -c "$want") <(od -c "$2") | head -20
  fi
}

want_stdout() { compare stdout "$T/stdout"; }
want_stderr() { compare stderr "$T/stderr"; }
want_file() { compare "$(basename "$1")" "$T/$1"; }
# The log with every stamp turned into "<S>".
want_log() {
  sed "s/^$STAMP_RE/<S>/" "$T/$1" >"$T/log.unstamped"
  compare log "$T/log.unstamped"
}
want_no_file() { [ ! -e "$T/$1" ] || fail "$1 exists"; }
want_outputs() {
  local got
  got=$([ -d "$OUT" ] && cd "$OUT" && LC_ALL=C ls -A | paste -sd ' ')
  [ "$got" = "$*" ] || fail "output directory holds '$got', wanted '$*'"
}

# tree_state DIR: names, types, modes, link targets and the bytes of every
# regular file under DIR, as one text to compare.
tree_state() {
  (cd "$1" && find . -printf '%p %y %m %l\n' | LC_ALL=C sort &&
    find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}
# src_mark, then want_src_same after the runs: nothing under C: changed.
src_mark() { tree_state "$T/c" >"$T/src.before"; }
want_src_same() {
  tree_state "$T/c" >"$T/src.after"
  cmp -s "$T/src.before" "$T/src.after" || {
    fail "the source tree changed"
    diff "$T/src.before" "$T/src.after" | head -10
  }
}

# is_root: whether the binary can be run as another user.
is_root() { [ "$(id -u)" = 0 ]; }
# as_nobody: the next runs are made as an unprivileged user, who may write
# the output directory and a log on D:.
as_nobody() {
  chmod 777 "$T/d" "$OUT"
  PREFIX=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
}

banner() { printf 'HOLDXFER (v1.01) %s\n\n' "$NOTICE"; }
help_text() {
  printf '%s\n' \
    'Binkleyterm outbound to Plume outbound_mail converter' '' \
    'This program will read the Binkley outbound directories looking for' \
    'files with the .HLO extention and copy them to the Plume outbound' \
    'directory in the form H.nnn.ddd.0.netname. It is ASSUMED that the' \
    'outbound_Mail directory will be empty prior to running this program.' '' \
    'The format for using this program is as follows:' '' \
    '             HOLDXFER [ctlfile]' '' \
    'Where [ctlfile] is the path and name of the control file (default is' \
    '                HOLDXFER.CTL in the current directory).' '' \
    'Examples:        HOLDXFER d:\plume\hxplume.cfg' \
    '                 HOLDXFER ctlfiles\holdxfer.ctl' \
    '                 HOLDXFER' ''
}
# usage_text DETAIL MESSAGE: what a configuration fault prints.
usage_text() {
  banner
  printf '%s\n' "$1"
  [ -n "$2" ] && printf '%s\n\n' "$2"
  help_text
}
# The log's header and footer as want_log shows them.
log_header() { printf '\r\n<S>HOLDXFER (v1.01)\r\n<S>%s\r\n' "$NOTICE"; }
# The status the footer names is the last run's ($status), or $1.
log_footer() {
  printf '<S>\r\n<S>Operation complete. Thank you for using HOLDXFER.\r\n<S>%s\r\n' \
    "$(run_summary)"
  printf '<S>exit status %s\r\n\r\n' "${1:-$status}"
}
# The sixty blanks and the carriage return that erase the status line come
# only on a terminal.
completion() {
  [ -n "${TTY:-}" ] && printf '%60s\r' ' '
  printf 'Operation complete. Thank you for using HOLDXFER.\n%s\n\n' "$(run_summary)"
}

# The run's summary line: the one the case wants ($SUMMARY, "N of M hold
# flow files handed over (...)", "moved" for a move), else the one the run
# printed (on standard output, else in a log under $T), checked for its
# form and its sum, so that cases about other things need not count. Cases
# about the counts set SUMMARY.
SUMMARY_RE='^([0-9]+) of ([0-9]+) hold flow files (handed over|moved) \(([0-9]+) new, ([0-9]+) merged, ([0-9]+) already there\)$'
run_summary() {
  if [ -n "${SUMMARY:-}" ]; then
    printf '%s' "$SUMMARY"
    return
  fi
  local line
  line=$(grep -a -h -E "$SUMMARY_RE" "$T/stdout" 2>/dev/null | head -n 1)
  if [ -z "$line" ]; then
    line=$(find "$T" -maxdepth 3 -iname '*.log' -type f -exec cat {} + 2>/dev/null | tr -d '\r' |
      sed -n "s/^${STAMP_RE//+/[+]}//p" | grep -a -E "$SUMMARY_RE" | tail -n 1)
  fi
  if [[ $line =~ $SUMMARY_RE ]]; then
    local handed=${BASH_REMATCH[1]} met=${BASH_REMATCH[2]}
    local sum=$((BASH_REMATCH[4] + BASH_REMATCH[5] + BASH_REMATCH[6]))
    [ "$sum" = "$handed" ] || fail "summary '$line': the kinds do not add up"
    [ "$handed" -le "$met" ] || fail "summary '$line': more handed over than met"
  else
    fail "no summary line"
  fi
  printf '%s' "$line"
}

# A control file that converts C:\BT into D:.
BASIC_CTL='ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n'

finish() {
  local failures=0
  [ -f "$TMPROOT/failures" ] && failures=$(wc -l <"$TMPROOT/failures")
  if [ "$failures" -ne 0 ]; then
    printf '%d failure(s)\n' "$failures"
    exit 1
  fi
  printf 'all cases passed\n'
}
