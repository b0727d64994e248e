# Every error line is followed by a detail line, "  <host path>: <why>",
# on standard error and, stamped, in the log: the host path as the run
# resolved it and the system's words for the failure, made real here by
# the faults themselves: permissions as an unprivileged user, I/O errors
# injected by a tracer, a file system too small, a FIFO, a directory, a
# busy node's flag.
. "$(dirname "$0")/lib.sh"

# Mounts made for a case are gone before the cases' directories are.
trap 'findmnt -rn -o TARGET | grep "^$TMPROOT/" | sort -r | while read -r m; do
  umount "$m"; done; rm -rf "$TMPROOT"' EXIT

skip_case() {
  echo "skipped ($CASE): $1"
  return 1
}
needs_root() { is_root || skip_case "needs root to $1"; }
needs_strace() {
  command -v strace >/dev/null 2>&1 || skip_case "strace is not installed"
}
# traced CALL PATH ERROR: the run fails CALL on PATH alone with ERROR.
traced() {
  PREFIX=("${PREFIX[@]}" strace -f -qq -o /dev/null -P "$2" -e "trace=$1"
    -e "inject=$1:error=$3")
  # LeakSanitizer cannot work under a tracer.
  [ -n "$SANITIZED" ] && EXTRA_ENV+=(ASAN_OPTIONS=detect_leaks=0)
  return 0
}
# small_fs DIR KB: a file system of KB kilobytes mounted on DIR.
small_fs() {
  needs_root "mount a file system" || return 1
  mkdir -p "$1"
  mount -t tmpfs -o "size=${2}k,mode=777" tmpfs "$1" 2>"$T/mount.err" ||
    skip_case "mounting is refused: $(head -1 "$T/mount.err")"
}
unmount_all() {
  findmnt -rn -o TARGET | grep "^$T/" | sort -r | while read -r m; do umount "$m"; done
}

# detail_case NAME STATUS: builds the case with the function `setup` (which
# returns non-zero, having said why, to skip it) under $CTL, runs it without
# a log and with one, and checks what it says. The messages come on
# standard input, one a line after a kind:
#   E  an error line: standard error and the log
#   +  its detail line, which goes where the error goes
#   W  a warning: standard output
#   L  the log's line of a list handed over: the log alone
# @T@ stands for the case's directory and @O@ for the output directory.
detail_case() {
  local name=$1 want=$2 mode line i
  local msgs=() kinds=()
  while IFS= read -r line; do
    kinds+=("${line%% *}")
    msgs+=("${line#* }")
  done
  for mode in plain log; do
    case_begin "$name ($mode)"
    ctl "$CTL"
    [ $mode = log ] && ctl "${CTL}LOGFILE D:\\\\HX.LOG\n"
    if ! setup; then
      unmount_all
      break
    fi
    hx
    want_status "$want"
    fill() { line=${1//@T@/$T}; printf '%s' "${line//@O@/$OUT}"; }
    { banner
      for i in "${!msgs[@]}"; do
        [ "${kinds[$i]}" = W ] && printf '%s\n' "$(fill "${msgs[$i]}")"
      done
      completion; } | want_stdout
    { for i in "${!msgs[@]}"; do
        case ${kinds[$i]} in W | L) ;; *) printf '%s\n' "$(fill "${msgs[$i]}")" ;; esac
      done
      case $want in
        5) printf 'Unable to read the input files.\n' ;;
        6) printf 'Unable to write the output files.\n' ;;
        75) printf 'Some nodes are busy; run again later.\n' ;;
      esac; } | want_stderr
    if [ $mode = log ]; then
      # Warnings too, in order with the errors.
      { log_header
        for i in "${!msgs[@]}"; do
          printf '<S>%s\r\n' "$(fill "${msgs[$i]}")"
        done
        log_footer; } | want_log d/HX.LOG
    fi
    unmount_all
  done
  unset -f setup
}

CTL=$BASIC_CTL

setup() {
  needs_root "run the binary as nobody" || return 1
  put c/bt/outbound/00010001.hlo 'secret\n'
  chmod 000 "$T/c/bt/outbound/00010001.hlo"
  as_nobody
}
detail_case "a flow file that may not be read" 5 <<'EOF'
E Error opening C:\BT\outbound\00010001.hlo for reading
+   @T@/c/bt/outbound/00010001.hlo: Permission denied
EOF

setup() {
  mkdir -p "$T/c/bt/outbound"
  mkfifo "$T/c/bt/outbound/00010001.hlo"
  ln -s nowhere "$T/c/bt/outbound/00010002.hlo"
  PREFIX=(timeout 20)
}
detail_case "a FIFO and a link to nothing as flow files" 5 <<'EOF'
E Error opening C:\BT\outbound\00010001.hlo for reading
+   @T@/c/bt/outbound/00010001.hlo: not a regular file
E Error opening C:\BT\outbound\00010002.hlo for reading
+   @T@/c/bt/outbound/00010002.hlo: No such file or directory
EOF

setup() {
  needs_strace || return 1
  put c/bt/outbound/00010001.hlo 'a\n'
  put c/bt/outbound/00010002.hlo 'b\n'
  traced read "$T/c/bt/outbound/00010001.hlo" EIO
}
detail_case "an I/O error while a flow file is read" 5 <<'EOF'
E Error reading C:\BT\outbound\00010001.hlo
+   @T@/c/bt/outbound/00010001.hlo: Input/output error
L C:\BT\outbound\00010002.hlo -> H.2.1.2.0.fidonet (new)
EOF

setup() {
  needs_root "run the binary as nobody" || return 1
  put c/bt/OUTBOUND/00010001.hlo 'a\n'
  put c/bt/outbound.003/00010002.pnt/00000001.hlo 'b\n'
  chmod 000 "$T/c/bt/OUTBOUND" "$T/c/bt/outbound.003/00010002.pnt"
  as_nobody
}
CTL="${BASIC_CTL}AKA 3\\\\z3\n"
detail_case "directories that may not be listed, in their letter case" 5 <<'EOF'
E Error reading C:\BT\OUTBOUND
+   @T@/c/bt/OUTBOUND: Permission denied
E Error reading C:\BT\outbound.003\00010002.pnt
+   @T@/c/bt/outbound.003/00010002.pnt: Permission denied
EOF
CTL=$BASIC_CTL

setup() {
  needs_strace || return 1
  put c/bt/outbound/00010001.pnt/00000001.hlo 'a\n'
  traced getdents64 "$T/c/bt/outbound/00010001.pnt" EIO
}
detail_case "an I/O error while a point directory is listed" 5 <<'EOF'
E Error reading C:\BT\outbound\00010001.pnt
+   @T@/c/bt/outbound/00010001.pnt: Input/output error
EOF

setup() {
  needs_root "run the binary as nobody" || return 1
  put c/bt/outbound/00010001.hlo 'a\n'
  as_nobody
  chmod 755 "$OUT"
}
detail_case "an output directory that may not be written" 6 <<'EOF'
E Error opening D:\plume\mailer\outbound_mail\H.2.1.1.0.fidonet for writing
+   @O@/H.2.1.1.0.fidonet: Permission denied
EOF

setup() {
  put c/bt/outbound/00010001.hlo 'a\n'
  rm -r "$T/d/plume/mailer"
}
detail_case "an output directory that does not exist, as its path was written" 6 <<'EOF'
E Error opening D:\plume\mailer\outbound_mail\H.2.1.1.0.fidonet for writing
+   @T@/d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet: No such file or directory
EOF

setup() {
  small_fs "$OUT" 64 || return 1
  # One copy at a time: the large one gives its room back before the next.
  EXTRA_ENV=(HOLDXFER_JOBS=1)
  mkdir -p "$T/c/bt/outbound"
  head -c 200000 /dev/zero | tr '\0' 'a' >"$T/c/bt/outbound/00010001.hlo"
  put c/bt/outbound/00010002.hlo 'small\n'
}
detail_case "a file system too small for a copy" 6 <<'EOF'
E Error writing D:\plume\mailer\outbound_mail\H.2.1.1.0.fidonet
+   @O@/H.2.1.1.0.fidonet: No space left on device
L C:\BT\outbound\00010002.hlo -> H.2.1.2.0.fidonet (new)
EOF

setup() {
  put c/bt/outbound/00010001.hlo 'a\n'
  put c/bt/outbound/00010002.hlo 'b\n'
  mkdir "$OUT/H.2.1.1.0.fidonet"
  mkfifo "$OUT/H.2.1.2.0.fidonet"
  PREFIX=(timeout 20)
}
detail_case "a directory and a FIFO at destinations" 6 <<'EOF'
E Error writing D:\plume\mailer\outbound_mail\H.2.1.1.0.fidonet
+   @O@/H.2.1.1.0.fidonet: not a regular file
E Error writing D:\plume\mailer\outbound_mail\H.2.1.2.0.fidonet
+   @O@/H.2.1.2.0.fidonet: not a regular file
EOF

setup() {
  needs_strace || return 1
  put c/bt/outbound/00010001.hlo 'a\n'
  # A copy is named by a link, or by a rename where the file system has no
  # unnamed files.
  traced linkat,renameat2 "$OUT" EIO
}
detail_case "a copy that cannot be given its name" 6 <<'EOF'
E Error writing D:\plume\mailer\outbound_mail\H.2.1.1.0.fidonet
+   @O@/H.2.1.1.0.fidonet: Input/output error
EOF

setup() {
  needs_strace || return 1
  put c/bt/outbound/00010001.hlo 'a\n'
  printf 'old\r\n' >"$OUT/H.2.1.1.0.fidonet"
  traced read "$OUT/H.2.1.1.0.fidonet" EIO
}
detail_case "a destination that cannot be read to merge into" 6 <<'EOF'
W WARNING: D:\plume\mailer\outbound_mail\H.2.1.1.0.fidonet existed before this run; merged
E Error writing D:\plume\mailer\outbound_mail\H.2.1.1.0.fidonet
+   @O@/H.2.1.1.0.fidonet: Input/output error
EOF

# A busy node names its first flag in listing order and when that flag was
# made, to the minute in the run's own time zone.
setup() {
  put c/bt/outbound/00010001.hlo 'a\n'
  put c/bt/outbound/00010001.csy ''
  put c/bt/outbound/00010001.BSY '2345\n'
  put c/bt/outbound/00010002.pnt/00000003.hlo 'b\n'
  put c/bt/outbound/00010002.pnt/00000003.bsy '2345\n'
  touch -d @1772874359 "$T/c/bt/outbound/00010001.BSY"
  touch -d @1772870000 "$T/c/bt/outbound/00010001.csy"
  touch -d @1767225599 "$T/c/bt/outbound/00010002.pnt/00000003.bsy"
  EXTRA_ENV=(TZ=JST-9)
}
detail_case "busy nodes: the flag and since when" 75 <<'EOF'
E Node busy, not copied: C:\BT\outbound\00010001.hlo
+   @T@/c/bt/outbound/00010001.BSY: busy since 2026-03-07 18:05
E Node busy, not copied: C:\BT\outbound\00010002.pnt\00000003.hlo
+   @T@/c/bt/outbound/00010002.pnt/00000003.bsy: busy since 2026-01-01 08:59
EOF

# A flag that is gone when its time is read (the session ended between the
# listing and the look at it) says so, not "No such file or directory".
setup() {
  needs_strace || return 1
  put c/bt/outbound/00010001.hlo 'a\n'
  put c/bt/outbound/00010001.BSY '2345\n'
  traced newfstatat,statx "$T/c/bt/outbound/00010001.BSY" ENOENT
}
detail_case "a busy node whose flag is gone when it is looked at" 75 <<'EOF'
E Node busy, not copied: C:\BT\outbound\00010001.hlo
+   @T@/c/bt/outbound/00010001.BSY: busy (its flag was removed while it was looked at)
EOF

# Lines that are no error lines of the list get no detail line.
setup() {
  put c/bt/00010001.hlo 'in the root\n'
  put c/bt/outbound/00010002.hut 'packet\n'
}
detail_case "a root that holds hold flow files, mail left behind" 5 <<'EOF'
E BINKLEYPATH C:\BT is itself an outbound directory; name the directory above it
W WARNING: 1 hold netmail packets (.HUT) are not handed over; a dry run lists them
EOF

# The log's own failure names the log as its path was written: relative
# stays relative.
case_begin "a log on a file system too small, named by a relative path"
if small_fs "$T/logs" 4; then
  ctl "${BASIC_CTL}LOGFILE logs\\\\hx.log\nDIAGNOSTICS\n"
  for i in $(seq 1 40); do
    printf -v name '%08x' $((65536 + i))
    put "c/bt/outbound/$name.hlo" "#C:\\\\FILES\\\\F$i.ZIP\n"
  done
  hx
  want_status 7
  { banner; completion; } | want_stdout
  printf '%s\n' 'Error writing logs\hx.log' '  logs/hx.log: No space left on device' \
    'Unable to write the log file.' | want_stderr
  [ "$(ls "$OUT" | wc -l)" = 40 ] || fail "the copies were not all made"
  unmount_all
fi

# A busy flag that is a link leading nowhere still stands: its detail is
# the link's own time, not that of a flag removed while it was looked at.
for mode in run dry; do
  case_begin "a busy flag that is a dangling link ($mode)"
  ctl "$BASIC_CTL"
  put c/bt/outbound/00010001.hlo 'a\n'
  ln -s nowhere "$T/c/bt/outbound/00010001.BSY"
  touch -h -d '2026-06-18 00:03 UTC' "$T/c/bt/outbound/00010001.BSY"
  if [ $mode = run ]; then hx; else hx --dry-run; fi
  want_status 75
  if [ $mode = run ]; then
    SUMMARY='0 of 1 hold flow files handed over (0 new, 0 merged, 0 already there)'
    { banner; completion; } | want_stdout
  else
    { banner; printf '0 hold flow files to copy\n'; } | want_stdout
  fi
  printf '%s\n' 'Node busy, not copied: C:\BT\outbound\00010001.hlo' \
    "  $T/c/bt/outbound/00010001.BSY: busy since 2026-06-18 00:03" \
    'Some nodes are busy; run again later.' | want_stderr
  want_outputs
done

# A flag that is a link to an old file is judged by the link's own time,
# and its detail shows that time, not the target's.
case_begin "a busy flag that is a link to an old file"
ctl "${BASIC_CTL}BUSYTIMEOUT 1\n"
put c/bt/outbound/00010001.hlo 'a\n'
put old.bsy '1\n'
touch -d '2026-06-18 00:03 UTC' "$T/old.bsy"
ln -s ../../../old.bsy "$T/c/bt/outbound/00010001.BSY"
touch -h -d '-30 minutes' "$T/c/bt/outbound/00010001.BSY"
since=$(TZ=UTC date -d "@$(stat -c %Y "$T/c/bt/outbound/00010001.BSY")" '+%Y-%m-%d %H:%M')
hx --dry-run
want_status 75
{ banner; printf '0 hold flow files to copy\n'; } | want_stdout
printf '%s\n' 'Node busy, not copied: C:\BT\outbound\00010001.hlo' \
  "  $T/c/bt/outbound/00010001.BSY: busy since $since" \
  'Some nodes are busy; run again later.' | want_stderr

finish
