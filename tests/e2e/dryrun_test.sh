# The dry run: the plan a run would carry out, in the run's order, with
# nothing opened, created, locked or removed; the run after it writes
# exactly the names it listed.
. "$(dirname "$0")/lib.sh"

# plan_names: the destinations of the plan lines in $T/stdout, sorted, once.
plan_names() {
  sed -n 's/^.* -> \(H\.[^ ]*\)\( (appended)\| (merged)\)\{0,1\}$/\1/p' "$T/stdout" |
    LC_ALL=C sort -u | paste -sd ' '
}

for option in --dry-run -n; do
  case_begin "the demo tree's plan ($option), then the run"
  cp -r "$(dirname "$0")/../../examples/demo/BT" "$T/c/BT"
  cp "$(dirname "$0")/../../examples/demo/HOLDXFER.CTL" "$T/HOLDXFER.CTL"
  src_mark
  tree_state "$T/d" >"$T/d.before"
  hx $option HOLDXFER.CTL
  want_status 0
  { banner
    printf '%s\n' 'C:\BT\OUTBOUND is zone 2 (the first ADDRESS)' \
      'C:\BT\OUTBOUND\00010002.HLO -> H.2.1.2.0.fidonet' \
      'C:\BT\OUTBOUND\00A1000F.PNT\0000000A.HLO -> H.2.161.15.10.fidonet' \
      'C:\BT\OUTBOUND.001 is zone 1 (its extension)' \
      'C:\BT\OUTBOUND.001\0069000C.HLO -> H.1.105.12.0.altnet' \
      'WARNING: Fudging default domain for 3:5' \
      'C:\BT\OUTBOUND.003 is zone 3 (its extension)' \
      'C:\BT\OUTBOUND.003\00050001.HLO -> H.3.5.1.0.fidonet' \
      'WARNING: C:\BT\OUTBOUND.OLD is not an outbound; passed over' \
      '4 hold flow files to copy' \
      'left for the old mailer: 1 flow files and packets of other flavours'; } | want_stdout
  want_stderr </dev/null
  tree_state "$T/d" >"$T/d.after"
  cmp -s "$T/d.before" "$T/d.after" || fail "the dry run changed drive D:"
  want_src_same
  listed=$(plan_names)
  hx HOLDXFER.CTL
  want_status 0
  want_outputs $listed
  [ -s "$T/d/HOLDXFER.LOG" ] || fail "the run after it wrote no log"
  want_src_same
done

case_begin "marks: a collision appended, an existing file merged, not a link; DIAGNOSTICS ignored"
ctl "${BASIC_CTL}LOGFILE D:\\\\HX.LOG\nDIAGNOSTICS\n"
put c/bt/outbound/00010001.hlo 'a\n'
put c/bt/outbound/00010001x.hlo 'b\n'
put c/bt/outbound/00010002.hlo 'c\n'
put c/bt/outbound/00010003.hlo 'd\n'
put c/bt/outbound/00010004.hut 'packet\n'
put c/bt/outbound.002/00010001.hlo 'e\n'
put c/bt/outbound.002/00010002.hlo 'f\n'
put c/bt/outbound.005/00010001.hlo 'g\n'
printf 'old\r\n' >"$OUT/H.2.1.2.0.fidonet"
printf 'precious\n' >"$T/target"
ln -s "$T/target" "$OUT/H.2.1.3.0.fidonet"
printf 'half a copy' >"$OUT/.hxf.12.3.tmp"
src_mark
tree_state "$T/d" >"$T/d.before"
hx --dry-run
want_status 0
{ banner
  printf '%s\n' 'C:\BT\outbound is zone 2 (the first ADDRESS)' \
    'C:\BT\outbound\00010001.hlo -> H.2.1.1.0.fidonet' \
    'C:\BT\outbound\00010001x.hlo -> H.2.1.1.0.fidonet (appended)' \
    'C:\BT\outbound\00010002.hlo -> H.2.1.2.0.fidonet (merged)' \
    'C:\BT\outbound\00010003.hlo -> H.2.1.3.0.fidonet' \
    'WARNING: C:\BT\outbound\00010004.hut is not handed over' \
    'C:\BT\outbound.002 is zone 2 (its extension)' \
    'C:\BT\outbound.002\00010001.hlo -> H.2.1.1.0.fidonet (appended)' \
    'C:\BT\outbound.002\00010002.hlo -> H.2.1.2.0.fidonet (appended)' \
    'WARNING: Fudging default domain for 5:1' \
    'C:\BT\outbound.005 is zone 5 (its extension)' \
    'C:\BT\outbound.005\00010001.hlo -> H.5.1.1.0.fidonet' \
    '7 hold flow files to copy'; } | want_stdout
want_stderr </dev/null
tree_state "$T/d" >"$T/d.after"
cmp -s "$T/d.before" "$T/d.after" || { fail "the dry run changed drive D:"; diff "$T/d.before" "$T/d.after"; }
want_src_same
listed=$(plan_names)
hx
want_status 0
want_outputs $listed
printf 'old\r\nc\r\nf\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.2.0.fidonet
printf 'precious\n' | want_file target
want_src_same

case_begin "walk errors on standard error and in the status; busy and root files not listed, a FIFO refused"
ctl "$BASIC_CTL"
put c/bt/00010009.hlo 'in the root\n'
put c/bt/outbound/00010001.bsy '2345\n'
touch -d @1772874300 "$T/c/bt/outbound/00010001.bsy"
put c/bt/outbound/00010001.hlo 'busy\n'
ln -s "$T/nowhere" "$T/c/bt/outbound/00010002.hlo"
put c/bt/outbound/00010003.hlo 'a\n'
mkdir -p "$T/c/bt/outbound/00010004.pnt"
mkfifo "$T/c/bt/outbound/00010005.hlo"
src_mark
PREFIX=(timeout 20)
hx -n
want_status 5
# A link that leads nowhere is for the run to find out.
{ banner
  printf '%s\n' 'C:\BT\outbound is zone 2 (the first ADDRESS)' \
    'C:\BT\outbound\00010002.hlo -> H.2.1.2.0.fidonet' \
    'C:\BT\outbound\00010003.hlo -> H.2.1.3.0.fidonet' \
    '2 hold flow files to copy'; } | want_stdout
printf '%s\n' 'BINKLEYPATH C:\BT is itself an outbound directory; name the directory above it' \
  'Node busy, not copied: C:\BT\outbound\00010001.hlo' \
  "  $T/c/bt/outbound/00010001.bsy: busy since 2026-03-07 09:05" \
  'Error opening C:\BT\outbound\00010005.hlo for reading' \
  "  $T/c/bt/outbound/00010005.hlo: not a regular file" \
  'Unable to read the input files.' | want_stderr
want_outputs
want_src_same
hx
want_status 5

# The faults a run would print, with the run's statuses.
while IFS='|' read -r name args text st detail message; do
  case_begin "dry run: $name"
  [ -n "$text" ] && ctl "$text"
  put c/bt/outbound/00010001.hlo 'a\n'
  src_mark
  hx $args
  want_status "$st"
  usage_text "${detail//;;/$'\n'}" "$message" | want_stdout
  # Only the control file that cannot be opened says why.
  if [ "$st" = 2 ]; then printf 'holdxfer: nosuch.ctl: No such file or directory\n'; fi |
    want_stderr
  want_outputs
  want_src_same
  [ -z "$(find "$T" -maxdepth 1 -name '*.log')" ] || fail "a log was created"
done <<'CASES'
missing keyword|--dry-run|ADDRESS 2\\f\nOUTPUTDRIVE D:\nLOGFILE x.log\n|8|No 'BINKLEYPATH' keyword|Compulsory Keyword missing in control file.
emptied BINKLEYPATH|-n|ADDRESS 2\\f\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\nBINKLEYPATH\nLOGFILE x.log\n|8|No 'BINKLEYPATH' keyword|Compulsory Keyword missing in control file.
extra arguments|--dry-run a b||1||Bad / Extra command line argument.
the option after the control file|HOLDXFER.CTL --dry-run||1||Bad / Extra command line argument.
missing control file|-n nosuch.ctl||2||Unable to open the control file.
bad ADDRESS|--dry-run|ADDRESS 2:1\\x\\y\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n|3|Invalid param in ADDRESS keyword:- 2:1\x\y;;  write zone\domain or zone:net\domain, as 2\fidonet|Bad or incorrect data in control file.
unmapped drive|--dry-run|ADDRESS 2\\f\nOUTPUTDRIVE D:\nBINKLEYPATH Q:\\BT\n|4|Drive Q: is not mapped (set HOLDXFER_DRIVE_Q)|Bad drive or path on control file keyword.
CASES

case_begin "a dry run takes no lock: it does not wait for a run in progress"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo 'a\n'
flock "$OUT" sh -c 'touch "$1/locked"; while [ ! -e "$1/stop" ]; do sleep 0.1; done' sh "$T" \
  </dev/null >/dev/null 2>&1 &
holder=$!
for _ in $(seq 100); do [ -e "$T/locked" ] && break; sleep 0.1; done
[ -e "$T/locked" ] || fail "the test could not take the lock"
PREFIX=(timeout 20)
hx --dry-run
touch "$T/stop"
wait $holder
want_status 0
{ banner
  printf '%s\n' 'C:\BT\outbound is zone 2 (the first ADDRESS)' \
    'C:\BT\outbound\00010001.hlo -> H.2.1.1.0.fidonet' '1 hold flow files to copy'; } |
  want_stdout

case_begin "a dry run opens no flow file, and creates, locks and removes nothing"
if ! command -v strace >/dev/null 2>&1; then
  echo "skipped: strace is not installed"
else
  ctl "${BASIC_CTL}LOGFILE hx.log\nDIAGNOSTICS\n"
  put c/bt/outbound/00010001.hlo 'a\n'
  put c/bt/outbound/00010002.HLO 'b\n'
  put c/bt/outbound.002/00010001.hlo 'c\n'
  printf 'old\r\n' >"$OUT/H.2.1.2.0.fidonet"
  printf 'half' >"$OUT/.hxf.1.2.tmp"
  PREFIX=(strace -f -qq -o "$T/trace" -e trace=%file,flock)
  # LeakSanitizer cannot work under a tracer.
  [ -n "$SANITIZED" ] && EXTRA_ENV=(ASAN_OPTIONS=detect_leaks=0)
  hx -n
  want_status 0
  grep -i '"[^"]*\.hlo"' "$T/trace" | grep -Ev '^[0-9]+ +(newfstatat|fstatat64|statx|lstat|stat)\(' >"$T/opened"
  [ -s "$T/opened" ] && { fail "a flow file was opened"; head -3 "$T/opened"; }
  # The calls on the case's own files: relative paths, paths under $T and
  # calls on descriptors; a runtime's files elsewhere are no concern.
  awk -v t="$T" 'match($0, /"[^"]*"/) == 0 { print; next }
    { p = substr($0, RSTART + 1, RLENGTH - 2) }
    substr(p, 1, 1) != "/" || index(p, t) == 1' "$T/trace" >"$T/ours"
  grep -E 'O_CREAT|O_TMPFILE|O_WRONLY|O_RDWR' "$T/ours" >"$T/created"
  [ -s "$T/created" ] && { fail "a file was opened for writing"; head -3 "$T/created"; }
  grep -E '^[0-9]+ +(flock|unlink|unlinkat|rename|renameat|renameat2|link|linkat|mkdir|mkdirat|rmdir)\(' "$T/ours" >"$T/changed"
  [ -s "$T/changed" ] && { fail "the dry run locked or changed a directory"; head -3 "$T/changed"; }
fi

# The dry run's status is the run's: each case is run dry, then for real.
# dry_case NAME STATUS LINE...: the tree and control file are made by
# `setup`; the LINEs are the dry run's standard error, @T@ standing for the
# case's directory; `after`, when set, checks more.
dry_case() {
  local name=$1 st=$2
  shift 2
  case_begin "dry run, then the run: $name"
  setup || return 0
  src_mark
  tree_state "$T/d" >"$T/d.before"
  hx -n
  want_status "$st"
  [ $# -gt 0 ] && printf '%s\n' "$@" | sed "s|@T@|$T|g" | want_stderr
  [ $# -gt 0 ] || want_stderr </dev/null
  tree_state "$T/d" >"$T/d.after"
  cmp -s "$T/d.before" "$T/d.after" || fail "the dry run changed drive D:"
  want_src_same
  declare -F after >/dev/null && after
  hx
  want_status "$st"
  unset -f after
}
setup() {
  ctl "${BASIC_CTL}LOGFILE nodir/x.log\n"
  put c/bt/outbound/00010001.hlo 'a\n'
}
after() {
  want_no_file nodir
  usage_text "" "Unable to write the log file." | want_stdout
}
dry_case "a log in a missing directory" 7 'holdxfer: nodir/x.log: No such file or directory'
setup() {
  ctl "${BASIC_CTL}LOGFILE D:\\\\logs\n"
  put c/bt/outbound/00010001.hlo 'a\n'
  mkdir "$T/d/logs"
}
dry_case "a log that is a directory" 7 'holdxfer: @T@/d/logs: Is a directory'
setup() {
  is_root || { echo "skipped (a log this user may not write): needs root to run as nobody"; return 1; }
  ctl "${BASIC_CTL}LOGFILE D:\\\\hx.log\n"
  put c/bt/outbound/00010001.hlo 'a\n'
  put d/hx.log ''
  chmod 444 "$T/d/hx.log"
  as_nobody
}
dry_case "a log this user may not write" 7 'holdxfer: @T@/d/hx.log: Permission denied'
setup() {
  ctl "$BASIC_CTL"
  put c/bt/outbound/00010001.hlo 'a\n'
  rm -r "$T/d/plume"
}
dry_case "a missing output directory" 6 'Error writing D:\plume\mailer\outbound_mail' \
  '  @T@/d/plume/mailer/outbound_mail: No such file or directory' 'Unable to write the output files.'
setup() {
  ctl "$BASIC_CTL"
  put c/bt/outbound/00010001.hlo 'a\n'
  put c/bt/outbound/00010002.hlo 'b\n'
  put c/bt/outbound/00010002.bsy '2345\n'
  touch -d @1772874300 "$T/c/bt/outbound/00010002.bsy"
  mkdir "$OUT/H.2.1.1.0.fidonet"
}
dry_case "a directory at a destination, and a busy node" 6 \
  'Error opening D:\plume\mailer\outbound_mail\H.2.1.1.0.fidonet for writing' \
  '  @T@/d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet: not a regular file' \
  'Node busy, not copied: C:\BT\outbound\00010002.hlo' \
  '  @T@/c/bt/outbound/00010002.bsy: busy since 2026-03-07 09:05' 'Unable to write the output files.'
setup() {
  is_root || { echo "skipped (an outbound that cannot be listed): needs root to run as nobody"; return 1; }
  ctl "$BASIC_CTL"
  put c/bt/outbound/00010001.hlo 'a\n'
  put c/bt/outbound.002/00010001.hlo 'a\n'
  chmod 000 "$T/c/bt/outbound.002"
  as_nobody
}
dry_case "an outbound that cannot be listed" 5 'Error reading C:\BT\outbound.002' \
  '  @T@/c/bt/outbound.002: Permission denied' 'Unable to read the input files.'

finish
