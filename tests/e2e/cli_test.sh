# Help, version, and the status line on a terminal.
. "$(dirname "$0")/lib.sh"

# What --help prints after the help text.
option_list() {
  printf '%s\n' \
    'Options, each at most once and before [ctlfile]:' \
    '  -n, --dry-run   show what a run would do, and do nothing' \
    '  -m, --move      move the hold flow files rather than copy them' \
    '  -q, --quiet     print no banner, status line or summary' \
    '  -v, --verbose   print a line for each hold flow file handed over' \
    '  --              end the options: [ctlfile] may then begin with "-"' \
    'On its own:' \
    '  --help          print this text (also -h, -? or /?)' \
    '  --version       print the name, version and rights notice' '' \
    'See holdxfer(1) for the command and holdxfer.ctl(5) for the control file.'
}

for arg in --help -h '-?' '/?'; do
  case_begin "help with $arg"
  hx "$arg"
  want_status 0
  { banner; help_text; option_list; } | want_stdout
  want_stderr </dev/null
  # The banner is as long as it always was; the rest fits a console.
  tail -n +3 "$T/stdout" | awk 'length($0) > 79 { bad = 1 } END { exit bad }' ||
    fail "a line is over 79 columns"
done

# The command line: options before the control file, each once; help and
# version only on their own; "--" before a control file that begins with
# "-". Each case has one control file, FILE, a good one (none for "."), so
# a run that reads another name ends with status 2.
set -f
while IFS='|' read -r args st shows file; do
  read -ra argv <<<"$args"
  case_begin "command line: ${args:-(none)}"
  mkdir "$T/c/bt"
  [ "$file" != . ] && printf '%b' "$BASIC_CTL" >"$T/$file"
  hx "${argv[@]}"
  want_status "$st"
  case $shows in
    run) { banner; completion; } ;;
    dry) { banner; printf '0 hold flow files to copy\n'; } ;;
    bad) usage_text "" "Bad / Extra command line argument." ;;
    help) { banner; help_text; option_list; } ;;
    version) printf 'HOLDXFER (v1.01) %s\n' "$NOTICE" ;;
  esac | want_stdout
  want_stderr </dev/null
done <<'CASES'
|0|run|HOLDXFER.CTL
-n|0|dry|HOLDXFER.CTL
--dry-run|0|dry|HOLDXFER.CTL
-n ctl|0|dry|ctl
--dry-run ctl|0|dry|ctl
ctl|0|run|ctl
-- -x|0|run|-x
-n -- -x|0|dry|-x
-- --help|0|run|--help
-- --|0|run|--
-n --|0|dry|HOLDXFER.CTL
-|0|run|-
-V|1|bad|HOLDXFER.CTL
-x|1|bad|-x
--dry-run=1|1|bad|HOLDXFER.CTL
--foo|1|bad|HOLDXFER.CTL
-nx|1|bad|HOLDXFER.CTL
-n --help|1|bad|--help
-n --version|1|bad|HOLDXFER.CTL
-n -n|1|bad|HOLDXFER.CTL
-n --dry-run|1|bad|HOLDXFER.CTL
-n -x ctl|1|bad|ctl
-n ctl extra|1|bad|ctl
ctl -n|1|bad|ctl
ctl --|1|bad|ctl
-- ctl extra|1|bad|ctl
--help x|1|bad|x
--version x|1|bad|x
/? x|1|bad|x
--help|0|help|--help
-h|0|help|-h
-?|0|help|-?
/?|0|help|.
--version|0|version|--version
CASES
set +f

case_begin "command line: -n /? reads a control file named /?"
if [ -e '/?' ]; then
  echo "skipped: /? exists on this machine"
else
  hx -n '/?'
  want_status 2
  usage_text "" "Unable to open the control file." | want_stdout
  printf 'holdxfer: /?: No such file or directory\n' | want_stderr
fi

case_begin "version"
hx --version
want_status 0
printf 'HOLDXFER (v1.01) %s\n' "$NOTICE" | want_stdout

case_begin "help with more arguments is still too many"
hx --help x
want_status 1

# hx_into_closed_pipe ARGS: as hx, with standard output a pipe whose reader
# has ended before the program starts.
hx_into_closed_pipe() {
  PREFIX=(bash -c 'exec 5> >(exec true); wait $!; exec "$@" >&5 5>&-' bash)
  hx "$@"
  PREFIX=()
}

# A console nobody reads any more stops no run: the copies are made and
# the status is what the hand-over says.
while IFS='|' read -r name args st err; do
  case_begin "standard output into a closed pipe: $name"
  ctl "${BASIC_CTL}LOGFILE hx.log\n"
  put c/bt/outbound/00010001.hlo '#a\n'
  put c/bt/outbound/00010002.hlo 'b\n'
  put c/bt/outbound/00010003.hlo 'c\n'
  if [ "$st" = 75 ]; then
    put c/bt/outbound/00010003.bsy '2345\n'
    touch -d @1772874300 "$T/c/bt/outbound/00010003.bsy"
  fi
  hx_into_closed_pipe $args
  want_status "$st"
  want_stdout </dev/null
  printf '%b' "${err//@T@/$T}" | want_stderr
  if [ "$args" = -n ]; then
    want_outputs
  else
    printf '~a\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet
    [ "$st" = 75 ] && want_outputs H.2.1.1.0.fidonet H.2.1.2.0.fidonet
    [ "$st" = 0 ] && want_outputs H.2.1.1.0.fidonet H.2.1.2.0.fidonet H.2.1.3.0.fidonet
    grep -q 'Operation complete' "$T/hx.log" || fail "the log was not completed"
  fi
done <<'CASES'
everything handed over||0|
a busy node||75|Node busy, not copied: C:\\BT\\outbound\\00010003.hlo\n  @T@/c/bt/outbound/00010003.bsy: busy since 2026-03-07 09:05\nSome nodes are busy; run again later.\n
the dry run|-n|0|
CASES

# HOLDXFER_JOBS: digits for a number from 1 to 64, or empty; anything else
# is warned of and the default used, the processors at most 8.
default_jobs=$(env -i nproc)
[ "$default_jobs" -gt 8 ] && default_jobs=8
while IFS='|' read -r value warns; do
  case_begin "HOLDXFER_JOBS=[$value]"
  ctl "${BASIC_CTL}AKA 3\\\\z3\n"
  put c/bt/outbound/00010001.hlo '#a\n'
  put c/bt/outbound/00010002.hlo 'b\n'
  put c/bt/outbound.003/00010001.hlo 'c\n'
  EXTRA_ENV=("HOLDXFER_JOBS=$value")
  hx
  want_status 0
  { banner; completion; } | want_stdout
  if [ "$warns" = warns ]; then
    printf 'WARNING: HOLDXFER_JOBS=%s is not a number from 1 to 64; using %d\n' \
      "$value" "$default_jobs"
  fi | want_stderr
  want_outputs H.2.1.1.0.fidonet H.2.1.2.0.fidonet H.3.1.1.0.z3
done <<'CASES'
0|warns
65|warns
9999|warns
abc|warns
-1|warns
 8|warns
8 |warns
+2|warns
|silent
64|silent
1|silent
08|silent
CASES

# The warning follows the banner wherever the banner is shown.
while IFS='|' read -r args tail; do
  case_begin "HOLDXFER_JOBS=x warned of after the banner: ${args:-(none)}"
  mkdir "$T/c/bt"
  ctl "$BASIC_CTL"
  EXTRA_ENV=("HOLDXFER_JOBS=x")
  hx_merged $args
  warning="WARNING: HOLDXFER_JOBS=x is not a number from 1 to 64; using $default_jobs"
  if [ "$args" = --version ]; then
    printf 'HOLDXFER (v1.01) %s\n%s\n' "$NOTICE" "$warning"
  else
    banner
    printf '%s\n' "$warning"
  fi >"$T/head"
  head -c "$(wc -c <"$T/head")" "$T/stdout" >"$T/got"
  compare head "$T/got" <"$T/head"
  [ "$(grep -c 'HOLDXFER_JOBS' "$T/stdout")" = 1 ] || fail "not said once"
done <<'CASES'
|
-n|
--help|
--version|
-V|
nosuch.ctl|
CASES

case_begin "HOLDXFER_JOBS above 64 starts no thread for every file"
if [ -n "$SANITIZED" ] || ! command -v strace >/dev/null 2>&1; then
  echo "skipped: needs strace, and no sanitizer's threads"
else
  ctl "$BASIC_CTL"
  mkdir -p "$T/c/bt/outbound"
  for ((i = 1; i <= 100; i++)); do printf 'x\n' >"$T/c/bt/outbound/$(printf '%08x' $((65536 + i))).hlo"; done
  for value in 65 9999; do
    rm -f "$OUT"/*
    EXTRA_ENV=("HOLDXFER_JOBS=$value")
    PREFIX=(strace -f -qq -o "$T/trace" -e trace=clone,clone3)
    hx
    want_status 0
    threads=$(grep -c 'clone' "$T/trace")
    [ "$threads" -le 8 ] || fail "HOLDXFER_JOBS=$value started $threads threads"
    [ "$(ls "$OUT" | wc -l)" = 100 ] || fail "not every copy was made"
  done
fi

case_begin "status line on a terminal, none on a pipe"
ctl "${BASIC_CTL}AKA 3\\\\z3\n"
put c/bt/outbound/00010001.hlo 'a\n'
put c/bt/outbound.003/00010001.hlo 'b\n'
hx
want_status 0
SUMMARY='2 of 2 hold flow files handed over (2 new, 0 merged, 0 already there)'
{ banner; completion; } | want_stdout
TTY=1
hx
want_status 0
# The terminal turns each line feed into CR LF.
tr -d '\r' <"$T/stdout" >"$T/tty"
grep -q '0 of 2 hold files copied, C:\\BT\\outbound' "$T/tty" || fail "no status line"
awk -v RS='\r' '/copied/ && length($0) > 59 { bad = 1 } END { exit bad }' "$T/stdout" ||
  fail "a status line is longer than 59 columns"
# The second run finds every line in place.
printf '%60s\rOperation complete. Thank you for using HOLDXFER.\r\n%s\r\n\r\n' ' ' \
  '2 of 2 hold flow files handed over (0 new, 0 merged, 2 already there)' >"$T/end"
tail -c "$(wc -c <"$T/end")" "$T/stdout" >"$T/tail"
compare tail "$T/tail" <"$T/end"
want_outputs H.2.1.1.0.fidonet H.3.1.1.0.z3


# -q: what a schedule's run prints on standard output is worth reading. In
# every order among the other options, a clean run prints nothing there, a
# dry run its plan and count, and warnings, errors, their detail lines and
# the closing line of a failure stay where they are; a busy node, which a
# later run mends by itself, and the closing line of 75 go to no console.
# quiet_tree KIND: clean (one list), busy (and a node with a flag, a hold
# netmail and a normal list beside it), failing (and a directory where a
# copy must go).
quiet_tree() {
  ctl "$BASIC_CTL"
  put c/bt/outbound/00010001.hlo '#a\n'
  case $1 in
    busy)
      put c/bt/outbound/00010002.hlo 'b\n'
      put c/bt/outbound/00010002.bsy '2345\n'
      touch -d @1772874300 "$T/c/bt/outbound/00010002.bsy"
      put c/bt/outbound/00010003.hut 'x'
      put c/bt/outbound/00010003.flo 'x'
      ;;
    failing) mkdir "$OUT/H.2.1.1.0.fidonet" ;;
  esac
}
for kind in clean busy failing; do
  while read -r order; do
    read -ra argv <<<"$order"
    case_begin "quiet, $kind: $order"
    quiet_tree "$kind"
    hx "${argv[@]}"
    dry= move=
    [[ " $order " == *" -n "* || " $order " == *" --dry-run "* ]] && dry=1
    [[ " $order " == *" -m "* || " $order " == *" --move "* ]] && move=1
    P='D:\plume\mailer\outbound_mail'
    # In walk order: the plan line, then the warning; a run counts what
    # stays behind after its copies, the dry run what stays of other
    # flavours after its count.
    { [ -n "$dry" ] && printf 'C:\\BT\\outbound is zone 2 (the first ADDRESS)\n' &&
        printf 'C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet\n'
      [ $kind = busy ] && if [ -n "$dry" ]; then
        printf 'WARNING: C:\\BT\\outbound\\00010003.hut is not handed over\n'
      else
        printf 'WARNING: 1 hold netmail packets (.HUT) are not handed over; a dry run lists them\n'
      fi
      [ -n "$dry" ] && printf '1 hold flow files to %s\n' "$([ -n "$move" ] && echo move || echo copy)"
      [ -n "$dry" ] && [ $kind = busy ] &&
        printf 'left for the old mailer: 1 flow files and packets of other flavours\n'
      true; } | want_stdout
    { case $kind in
        busy) ;;
        failing)
          if [ -n "$dry" ]; then
            printf 'Error opening %s\\H.2.1.1.0.fidonet for writing\n' "$P"
          else
            printf 'Error writing %s\\H.2.1.1.0.fidonet\n' "$P"
          fi
          printf '  %s/H.2.1.1.0.fidonet: not a regular file\n' "$OUT"
          printf 'Unable to write the output files.\n' ;;
      esac; } | want_stderr
    case $kind in clean) want_status 0 ;; busy) want_status 75 ;; failing) want_status 6 ;; esac
    if [ -n "$dry" ] || [ $kind = failing ]; then
      want_outputs $([ $kind = failing ] && echo H.2.1.1.0.fidonet)
    else
      printf '~a\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet
    fi
  done <<'ORDERS'
-q
--quiet
-q -m
-m -q
-q -n
-n --quiet
-q -n -m
-q -m -n
-n -q -m
-m -q -n
-n -m -q
-m -n --quiet
-q HOLDXFER.CTL
-n -q -- HOLDXFER.CTL
ORDERS
done

# A refused command line with -q before "--" or the control file, wherever
# the argument refused stands: the refusal's own lines, no banner. A -q
# after the control file is itself refused, and the banner comes.
quiet_usage() {
  printf '%s\n' "$1"
  [ -n "$2" ] && printf '%s\n\n' "$2"
  help_text
}
while IFS='|' read -r args st banner_too err; do
  read -ra argv <<<"$args"
  case_begin "quiet, refused: $args"
  ctl "$BASIC_CTL"
  mkdir "$T/c/bt"
  hx "${argv[@]}"
  want_status "$st"
  case $st in
    1) msg='Bad / Extra command line argument.' ;;
    2) msg='Unable to open the control file.' ;;
  esac
  if [ "$banner_too" = banner ]; then usage_text "" "$msg"; else quiet_usage "" "$msg"; fi |
    want_stdout
  printf '%b' "$err" | want_stderr
done <<'CASES'
-V -q|1|quiet|
-q -V|1|quiet|
-q -q|1|quiet|
--quiet -q|1|quiet|
-q --help|1|quiet|
--help -q|1|quiet|
-q --version|1|quiet|
--version --quiet|1|quiet|
--quiet a.ctl b.ctl|1|quiet|
-q -n -n|1|quiet|
-n -x -q|1|quiet|
HOLDXFER.CTL -q|1|banner|
-- HOLDXFER.CTL -q|1|banner|
-q nosuch.ctl|2|quiet|holdxfer: nosuch.ctl: No such file or directory\n
CASES

# The HOLDXFER_JOBS warning, given before any log is opened, stays on
# standard error with -q.
while IFS='|' read -r args st; do
  read -ra argv <<<"$args"
  case_begin "quiet with HOLDXFER_JOBS=x: $args"
  quiet_tree clean
  EXTRA_ENV=("HOLDXFER_JOBS=x")
  hx "${argv[@]}"
  want_status "$st"
  case $args in
    *-n*) printf 'C:\\BT\\outbound is zone 2 (the first ADDRESS)\nC:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet\n1 hold flow files to copy\n' ;;
    *-V*) quiet_usage "" 'Bad / Extra command line argument.' ;;
  esac | want_stdout
  printf 'WARNING: HOLDXFER_JOBS=x is not a number from 1 to 64; using %d\n' "$default_jobs" |
    want_stderr
done <<'CASES'
-q|0
-n -q|0
-q -V|1
CASES

# The completion line starts the line after the last one written: sixty
# blanks and a carriage return erase a status line only a terminal shows.
case_begin "completion through a pipe and on a terminal"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo '^C:\\BT\\OUTBOUND\\7F3E0001.PKT\n'
drive_line='WARNING: 1 hold flow lists name files by a drive letter that no TRANSLATE line maps, such as C:\BT\OUTBOUND\7F3E0001.PKT'
payload_line='WARNING: 1 hold flow lists name files under C:\BT; leave those files in place until the other mailer has sent them'
PREFIX=(bash -c 'set -o pipefail; "$@" | cat' bash)
hx
PREFIX=()
want_status 0
SUMMARY='1 of 1 hold flow files handed over (1 new, 0 merged, 0 already there)'
{ banner; printf '%s\n' "$drive_line" "$payload_line"
  printf 'Operation complete. Thank you for using HOLDXFER.\n%s\n\n' "$SUMMARY"; } | want_stdout
grep -q $'\r' "$T/stdout" && fail "a carriage return went into the pipe"
rm -f "$OUT"/*
TTY=1
hx
want_status 0
# The status line comes and goes before the warning; the terminal turns
# each line feed into CR LF.
{ printf '%s\r\n%s\r\n%60s\r' "$drive_line" "$payload_line" ' '
  printf 'Operation complete. Thank you for using HOLDXFER.\r\n%s\r\n\r\n' "$SUMMARY"; } >"$T/end"
tail -c "$(wc -c <"$T/end")" "$T/stdout" >"$T/tail"
compare tail "$T/tail" <"$T/end"

finish
