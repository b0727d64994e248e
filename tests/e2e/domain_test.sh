# Domain outbounds: directories of a five-dimensional tree named after a
# further domain of the table.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/move_lib.sh"

busy() { printf 'Node busy, not copied: %s\n' "$@"; }
unable_read() { printf 'Unable to read the input files.\n'; }
try_later() { printf 'Some nodes are busy; run again later.\n'; }

TABLE='ADDRESS 2\\fidonet\nAKA 1\\fidonet\nAKA 10\\othernet\nAKA 11\\othernet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n'

case_begin "a five-dimensional tree"
ctl "${TABLE}LOGFILE hx.log\nDIAGNOSTICS\n"
put c/bt/outbound/00640002.hlo 'f2\n'
put c/bt/outbound.001/00640002.hlo 'f1\n'
put c/bt/othernet/00640002.hlo '#o10\n'
put c/bt/othernet/00640003.pnt/00000007.hlo 'o10 point\n'
put c/bt/othernet.00a/00640004.hlo 'o10 ext\n'
put c/bt/othernet.00b/00c80005.hlo 'o11\n'
put c/bt/OtherNet.00c/00010001.hlo 'o12\n'
put c/bt/othernet.old/00010001.hlo 'skipped\n'
put c/bt/fidonet/00050005.hlo 'primary domain name\n'
hx
want_status 0
want_outputs H.1.100.2.0.fidonet H.10.100.2.0.othernet H.10.100.3.7.othernet H.10.100.4.0.othernet H.11.200.5.0.othernet H.12.1.1.0.othernet H.2.100.2.0.fidonet H.2.5.5.0.fidonet
{ banner; completion; } | want_stdout
printf '~o10\r\n' | want_file d/plume/mailer/outbound_mail/H.10.100.2.0.othernet
grep -q 'Fudging' "$T/hx.log" && fail "a fallback warning was given"
for line in 'domain outbound C:\BT\othernet is othernet zone 10' \
  'domain outbound C:\BT\othernet.00a is othernet zone 10' \
  'domain outbound C:\BT\othernet.00b is othernet zone 11' \
  'domain outbound C:\BT\OtherNet.00c is othernet zone 12'; do
  grep -qF "$line" "$T/hx.log" || fail "no log line: $line"
done
[ "$(grep -c 'domain outbound' "$T/hx.log")" = 4 ] || fail "domain outbound logged too often"

case_begin "a tree in the original layout converts as before"
ctl "${TABLE}LOGFILE hx.log\nDIAGNOSTICS\n"
put c/BT/OUTBOUND/00640002.HLO 'a\n'
put c/BT/OUTBOUND.001/00640002.HLO 'b\n'
put c/BT/OUTBOUND.00A/00640002.HLO 'c\n'
put c/BT/OUTBOUND.00C/00640002.HLO 'd\n'
hx
want_status 0
want_outputs H.1.100.2.0.fidonet H.10.100.2.0.othernet H.12.100.2.0.fidonet H.2.100.2.0.fidonet
sed "s/^$STAMP_RE/<S>/" "$T/hx.log" | grep -c 'WARNING: Fudging default domain for 12:100' | grep -qx 1 ||
  fail "no fallback warning for zone 12"
grep -q 'domain outbound' "$T/hx.log" && fail "an ordinary outbound was taken for a domain's"
{ banner; completion; } | want_stdout

# ------------------------------------------- the zone the dry run names
# Every kind of outbound directory, each named with its zone and why just
# before its first plan line (a point directory's counts), after the
# warnings that precede it; one without a plan line is not named.
case_begin "the dry run names each outbound's zone and why"
ctl "${TABLE}"
put c/bt/fidonet/00050005.hlo 'primary domain name\n'
put c/bt/mail/00640003.pnt/00000007.hlo 'guessed point\n'
put c/bt/OTHERNET/00640002.hlo 'o10\n'
put c/bt/othernet.00b/00c80005.hlo 'o11\n'
put c/bt/outbound/00640002.hlo 'f2\n'
put c/bt/outbound.001/00640002.hlo 'f1\n'
put c/bt/outbound.003/00010001.bsy ''
put c/bt/outbound.003/00010001.hlo 'busy\n'
put c/bt/outbound.003/00010002.hlo 'z3\n'
put c/bt/outbound.004/00010001.bsy ''
put c/bt/outbound.004/00010001.hlo 'busy only\n'
put c/bt/outbound.005/00010001.hut 'packet only\n'
put c/bt/outbound.006/00010001.hlo 'z6\n'
src_mark
hx -n
want_status 5
{ banner
  printf '%s\n' 'C:\BT\fidonet is zone 2 (the first ADDRESS)' \
    'C:\BT\fidonet\00050005.hlo -> H.2.5.5.0.fidonet' \
    'WARNING: C:\BT\mail is not handed over: its domain is not known; name it in an AKA line' \
    'C:\BT\OTHERNET is zone 10 (the first entry for othernet)' \
    'C:\BT\OTHERNET\00640002.hlo -> H.10.100.2.0.othernet' \
    'C:\BT\othernet.00b is zone 11 (its extension)' \
    'C:\BT\othernet.00b\00c80005.hlo -> H.11.200.5.0.othernet' \
    'C:\BT\outbound is zone 2 (the first ADDRESS)' \
    'C:\BT\outbound\00640002.hlo -> H.2.100.2.0.fidonet' \
    'C:\BT\outbound.001 is zone 1 (its extension)' \
    'C:\BT\outbound.001\00640002.hlo -> H.1.100.2.0.fidonet' \
    'WARNING: Fudging default domain for 3:1' \
    'C:\BT\outbound.003 is zone 3 (its extension)' \
    'C:\BT\outbound.003\00010002.hlo -> H.3.1.2.0.fidonet' \
    'WARNING: C:\BT\outbound.005\00010001.hut is not handed over' \
    'WARNING: Fudging default domain for 6:1' \
    'C:\BT\outbound.006 is zone 6 (its extension)' \
    'C:\BT\outbound.006\00010001.hlo -> H.6.1.1.0.fidonet' \
    '7 hold flow files to copy'; } | want_stdout
grep -v '^  ' "$T/stderr" >"$T/stderr.plain"
# The directory whose domain is not known is a cause of 5, which wins over
# the busy nodes' 75.
{ busy 'C:\BT\outbound.003\00010001.hlo' 'C:\BT\outbound.004\00010001.hlo'; unable_read; } |
  compare "errors without their details" "$T/stderr.plain"
want_outputs
want_src_same
# The run names no zone.
hx
want_status 5
grep -q ' is zone ' "$T/stdout" && fail "a run named a zone"
want_outputs H.1.100.2.0.fidonet H.10.100.2.0.othernet H.11.200.5.0.othernet H.2.100.2.0.fidonet \
  H.2.5.5.0.fidonet H.3.1.2.0.fidonet H.6.1.1.0.fidonet

# ---------------------------- a directory whose domain is not known
# othernet/ with its AKA forgotten. A copy, a move and the dry run of each
# leave everything in it where it stands (a stale flag of this program, a
# temporary a killed run left, a claim, a point's flow file), say the
# directory once, count what is never handed over, and end with status 5.
unknown_tree() {
  put c/bt/othernet/00010001.hut 'packet\n'
  put c/bt/othernet/00640005.hlo '#o10\n'
  put c/bt/othernet/00640005.FLO 'normal flavour\n'
  own_line "$(dead_pid)" >"$T/c/bt/othernet/00640005.bsy"
  put c/bt/othernet/00640006.hlo.hxfmove 'claimed\n'
  put c/bt/othernet/.hxf.12.3.tmp 'half a flag\n'
  put c/bt/othernet/00640007.pnt/00000001.hlo 'point\n'
  own_line "$(dead_pid)" >"$T/c/bt/othernet/00640007.pnt/00000001.bsy"
  put c/bt/othernet/00640007.pnt/00000002.req 'FILES\n'
  mkdir -p "$T/c/bt/othernet/00640008.pnt"
  put c/bt/outbound/00010002.hlo 'f2\n'
}
GUESS_CTL='ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n'
HUT='WARNING: C:\BT\othernet\00010001.hut is not handed over'
REQ='WARNING: C:\BT\othernet\00640007.pnt\00000002.req is not handed over'
LEFT='WARNING: C:\BT\othernet is not handed over: its domain is not known; name it in an AKA line'
COUNT='WARNING: 1 hold netmail packets (.HUT) and 1 file requests (.REQ) are not handed over; a dry run lists them'
OTHERS='left for the old mailer: 1 flow files and packets of other flavours'
# mode|arguments|standard output after the banner (lines joined by ;;)|outputs
while IFS='|' read -r mode args want_out outputs; do
  case_begin "a domain not known: $mode"
  ctl "$GUESS_CTL"
  unknown_tree
  full_state "$T/c/bt/othernet" >"$T/unknown.before"
  full_state "$T/c" >"$T/c.before"
  hx $args
  want_status 5
  case $mode in
    move) SUMMARY='1 of 4 hold flow files moved (1 new, 0 merged, 0 already there)' ;;
    copy) SUMMARY='1 of 4 hold flow files handed over (1 new, 0 merged, 0 already there)' ;;
  esac
  { banner
    for word in HUT REQ LEFT COUNT OTHERS; do want_out=${want_out//$word/${!word}}; done
    printf '%s' "${want_out//;;/$'\n'}"
    case $mode in dry*) ;; *) completion ;; esac; } | want_stdout
  unable_read | want_stderr
  want_outputs $outputs
  case $mode in
    move) full_state "$T/c/bt/othernet" >"$T/unknown.after"
      compare "the directory" "$T/unknown.after" <"$T/unknown.before"
      want_no_file c/bt/outbound/00010002.hlo ;;
    *) full_state "$T/c" >"$T/c.after"
      compare "the Binkley tree" "$T/c.after" <"$T/c.before" ;;
  esac
done <<'CASES'
copy||LEFT;;COUNT;;|H.2.1.2.0.fidonet
move|--move|LEFT;;COUNT;;|H.2.1.2.0.fidonet
dry move|-n --move|HUT;;LEFT;;REQ;;C:\BT\outbound is zone 2 (the first ADDRESS);;C:\BT\outbound\00010002.hlo -> H.2.1.2.0.fidonet;;1 hold flow files to move;;OTHERS;;|
dry copy|-n|HUT;;LEFT;;REQ;;C:\BT\outbound is zone 2 (the first ADDRESS);;C:\BT\outbound\00010002.hlo -> H.2.1.2.0.fidonet;;1 hold flow files to copy;;OTHERS;;|
CASES

for args in '' --move; do
  case_begin "a domain not known with DIAGNOSTICS (${args:-copy}): the log names only what stays; named, it is handed over"
  ctl "${GUESS_CTL}LOGFILE hx.log\nDIAGNOSTICS\n"
  unknown_tree
  hx $args
  want_status 5
  sed "s/^$STAMP_RE//" "$T/hx.log" | tr -d '\r' | grep -F 'othernet' >"$T/said"
  printf '%s\n' "$HUT" "$LEFT" "$REQ" | compare "what the log says of othernet" "$T/said"
  grep -q 'hold netmail packets' "$T/hx.log" && fail "the files named were counted as well"
  [ "$(grep -c 'found \.' "$T/hx.log")" = 1 ] || fail "a file of the directory was logged as found"
  want_left bt/othernet/.hxf.12.3.tmp bt/othernet/00640005.bsy bt/othernet/00640005.hlo \
    bt/othernet/00640006.hlo.hxfmove bt/othernet/00640007.pnt/00000001.bsy \
    bt/othernet/00640007.pnt/00000001.hlo $([ -z "$args" ] && echo bt/outbound/00010002.hlo)
  # With its AKA line the directory is a domain outbound, and handed over.
  ctl "${GUESS_CTL}AKA 10\\\\othernet\n"
  hx $args
  want_outputs H.10.100.5.0.othernet H.10.100.6.0.othernet H.10.100.7.1.othernet H.2.1.2.0.fidonet
done
want_status 0
SUMMARY='3 of 3 hold flow files moved (3 new, 0 merged, 0 already there)'
{ banner; printf '%s\n' "$COUNT"; completion; } | want_stdout
want_left

case_begin "a domain not known holding an empty point directory alone: warned of, status 0"
ctl "$GUESS_CTL"
mkdir -p "$T/c/bt/othernet/00640008.pnt"
put c/bt/outbound/00010002.hlo 'f2\n'
for args in --move ''; do
  hx $args
  want_status 0
  { banner; printf '%s\n' "$LEFT"; completion; } | want_stdout
  want_stderr </dev/null
done

# ----------------------------------------- each kind of directory
# Known names in any case, with and without a zone extension, are handed
# over; names of no known domain, with and without one, are said once and
# left, a cause of 5 that wins over busy nodes' 75 and loses to a write
# failure's 6; a name whose extension is no zone is passed over in silence.
kinds_tree() {
  put c/bt/OutBound/00010001.hlo 'primary\n'
  put c/bt/OUTBOUND.003/00010001.hlo 'zone 3\n'
  put c/bt/FidoNet.004/00010001.hlo 'zone 4 by the primary name\n'
  put c/bt/OTHERNET/00640002.hlo 'othernet\n'
  put c/bt/othernet.00B/00c80005.hlo 'othernet zone 11\n'
  put c/bt/fsxnet/00010064.hlo 'fsxnet\n'
  put c/bt/fsxnet/00010064.pnt/00000001.hlo 'fsxnet point\n'
  put c/bt/AMIGANET.027/00010002.hlo 'amiganet\n'
  put c/bt/amiganet.old/00010003.hlo 'no zone\n'
  put c/bt/MAIL.001/00010004.hlo 'a Hold path of another name\n'
}
KINDS_CTL='ADDRESS 2\\fidonet\nAKA 4\\fidonet\nAKA 10\\othernet\nAKA 11\\othernet\nAKA 3\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n'
UNKNOWN='WARNING: C:\BT\AMIGANET.027 is not handed over: its domain is not known; name it in an AKA line
WARNING: C:\BT\fsxnet is not handed over: its domain is not known; name it in an AKA line
WARNING: C:\BT\MAIL.001 is not handed over: its domain is not known; name it in an AKA line'
KNOWN='H.10.100.2.0.othernet H.11.200.5.0.othernet H.2.1.1.0.fidonet H.3.1.1.0.fidonet H.4.1.1.0.fidonet'
LEFT_DIRS='AMIGANET.027 fsxnet MAIL.001 amiganet.old'
# mode|arguments|beside|status|closing line|hold flow files met
while IFS='|' read -r mode args beside want_st closing met; do
  case_begin "each kind of directory: $mode${beside:+, $beside}"
  ctl "$KINDS_CTL"
  kinds_tree
  case $beside in
    busy) put c/bt/OutBound/00010009.hlo 'busy\n'; put c/bt/OutBound/00010009.bsy '' ;;
    unwritable) mkdir "$OUT/H.4.1.1.0.fidonet" ;;
  esac
  for d in $LEFT_DIRS; do full_state "$T/c/bt/$d"; done >"$T/left.before"
  hx $args
  want_status "$want_st"
  grep -F 'its domain is not known' "$T/stdout" >"$T/warnings"
  printf '%s\n' "$UNKNOWN" | compare "the warnings" "$T/warnings"
  grep -qi 'amiganet.old\|(a guess)\| is taken as' "$T/stdout" && fail "a directory was guessed"
  [ "$(tail -n 1 "$T/stderr")" = "$closing" ] || fail "closing line '$(tail -n 1 "$T/stderr")'"
  for d in $LEFT_DIRS; do full_state "$T/c/bt/$d"; done >"$T/left.after"
  compare "the directories left" "$T/left.after" <"$T/left.before"
  case $mode in
    dry*)
      [ "$beside" = unwritable ] && want_outputs H.4.1.1.0.fidonet || want_outputs
      grep -qi '^C:\\BT\\\(fsxnet\|amiganet\|mail\)' "$T/stdout" && fail "a plan line of one left"
      [ "$(grep -c ' -> H\.' "$T/stdout")" = 5 ] || fail "the plan holds other than 5 lines" ;;
    *)
      want_outputs $KNOWN
      grep -qE "^[0-9]+ of $met hold flow files " "$T/stdout" ||
        fail "the total does not count the files left" ;;
  esac
done <<'CASES'
copy|||5|Unable to read the input files.|9
move|--move||5|Unable to read the input files.|9
dry copy|-n||5|Unable to read the input files.|
dry move|-n --move||5|Unable to read the input files.|
copy||busy|5|Unable to read the input files.|10
move|--move|busy|5|Unable to read the input files.|10
dry copy|-n|busy|5|Unable to read the input files.|
dry move|-n --move|busy|5|Unable to read the input files.|
copy||unwritable|6|Unable to write the output files.|9
move|--move|unwritable|6|Unable to write the output files.|9
dry copy|-n|unwritable|6|Unable to write the output files.|
dry move|-n --move|unwritable|6|Unable to write the output files.|
CASES

# Named in the table, in any case, each is a domain outbound; the busy
# node alone then ends the run with 75.
for args in '' --move -n; do
  case_begin "each kind of directory, every domain named (${args:-copy}): busy alone is 75"
  ctl "${KINDS_CTL}AKA 21\\\\FSXNET\nAKA 39\\\\amiganet\nAKA 2\\\\mail\n"
  kinds_tree
  put c/bt/OutBound/00010009.hlo 'busy\n'
  put c/bt/OutBound/00010009.bsy ''
  hx $args
  want_status 75
  grep -q 'its domain is not known' "$T/stdout" && fail "a named domain was not known"
  [ "$(tail -n 1 "$T/stderr")" = 'Some nodes are busy; run again later.' ] || fail "no busy closing line"
  [ "$args" = -n ] && continue
  want_outputs H.1.1.4.0.mail H.10.100.2.0.othernet H.11.200.5.0.othernet H.2.1.1.0.fidonet \
    H.21.1.100.0.FSXNET H.21.1.100.1.FSXNET H.3.1.1.0.fidonet H.39.1.2.0.amiganet H.4.1.1.0.fidonet
done

finish
