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
want_status 75
{ banner
  printf '%s\n' 'C:\BT\fidonet is zone 2 (the first ADDRESS)' \
    'C:\BT\fidonet\00050005.hlo -> H.2.5.5.0.fidonet' \
    'WARNING: C:\BT\mail is taken as the outbound of zone 2' \
    'C:\BT\mail is zone 2 (a guess)' \
    'C:\BT\mail\00640003.pnt\00000007.hlo -> H.2.100.3.7.fidonet' \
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
    '8 hold flow files to copy'; } | want_stdout
grep -v '^  ' "$T/stderr" >"$T/stderr.plain"
{ busy 'C:\BT\outbound.003\00010001.hlo' 'C:\BT\outbound.004\00010001.hlo'; try_later; } |
  compare "errors without their details" "$T/stderr.plain"
want_outputs
want_src_same
# The run names no zone.
hx
want_status 75
grep -q ' is zone ' "$T/stdout" && fail "a run named a zone"
want_outputs H.1.100.2.0.fidonet H.10.100.2.0.othernet H.11.200.5.0.othernet H.2.100.2.0.fidonet \
  H.2.100.3.7.fidonet H.2.5.5.0.fidonet H.3.1.2.0.fidonet H.6.1.1.0.fidonet

# ------------------------------------- a directory whose zone is a guess
# othernet/ with its AKA forgotten. A copy takes it as the primary zone's
# outbound and says so; a move, and the dry run of one, leave everything
# in it where it stands (a stale flag of this program, a temporary a killed
# run left, a claim, a point's flow file) and say only what is never
# handed over, the directory once, and the status.
guessed_tree() {
  put c/bt/othernet/00010001.hut 'packet\n'
  put c/bt/othernet/00640005.hlo '#o10\n'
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
LEFT='WARNING: C:\BT\othernet is not moved from: its zone is not known; name its domain in an AKA line'
TAKEN='WARNING: C:\BT\othernet is taken as the outbound of zone 2'
CLAIM='WARNING: C:\BT\othernet\00640006.hlo.hxfmove is left from an interrupted move; run with --move to finish it'
# mode|arguments|status|standard output after the banner (lines joined by ;;)|outputs
while IFS='|' read -r mode args want_st want_out outputs; do
  case_begin "a guessed zone: $mode"
  ctl "$GUESS_CTL"
  guessed_tree
  full_state "$T/c/bt/othernet" >"$T/guessed.before"
  full_state "$T/c" >"$T/c.before"
  hx $args
  want_status "$want_st"
  case $mode in
    move) SUMMARY='1 of 4 hold flow files moved (1 new, 0 merged, 0 already there)' ;;
    copy) SUMMARY='4 of 4 hold flow files handed over (4 new, 0 merged, 0 already there)' ;;
  esac
  { banner
    want_out=${want_out//HUT/$HUT}
    want_out=${want_out//REQ/$REQ}
    want_out=${want_out//LEFT/$LEFT}
    want_out=${want_out//TAKEN/$TAKEN}
    want_out=${want_out//CLAIM/$CLAIM}
    printf '%s' "${want_out//;;/$'\n'}"
    case $mode in dry*) ;; *) completion ;; esac; } | want_stdout
  if [ "$want_st" = 5 ]; then unable_read; fi | want_stderr
  want_outputs $outputs
  case $mode in
    move) full_state "$T/c/bt/othernet" | compare "the guessed directory" /dev/stdin <"$T/guessed.before"
      want_no_file c/bt/outbound/00010002.hlo ;;
    *) full_state "$T/c" | compare "the Binkley tree" /dev/stdin <"$T/c.before" ;;
  esac
done <<'EOF'
copy||0|HUT;;TAKEN;;CLAIM;;REQ;;|H.2.1.2.0.fidonet H.2.100.5.0.fidonet H.2.100.6.0.fidonet H.2.100.7.1.fidonet
move|--move|5|HUT;;LEFT;;REQ;;|H.2.1.2.0.fidonet
dry move|-n --move|5|HUT;;LEFT;;REQ;;C:\BT\outbound is zone 2 (the first ADDRESS);;C:\BT\outbound\00010002.hlo -> H.2.1.2.0.fidonet;;1 hold flow files to move;;|
dry copy|-n|0|HUT;;TAKEN;;C:\BT\othernet is zone 2 (a guess);;C:\BT\othernet\00640005.hlo -> H.2.100.5.0.fidonet;;CLAIM;;C:\BT\othernet\00640006.hlo -> H.2.100.6.0.fidonet;;C:\BT\othernet\00640007.pnt\00000001.hlo -> H.2.100.7.1.fidonet;;REQ;;C:\BT\outbound is zone 2 (the first ADDRESS);;C:\BT\outbound\00010002.hlo -> H.2.1.2.0.fidonet;;4 hold flow files to copy;;|
EOF

case_begin "a guessed zone with DIAGNOSTICS: the log says only the warnings of it; named, it is moved"
ctl "${GUESS_CTL}LOGFILE hx.log\nDIAGNOSTICS\n"
guessed_tree
hx --move
want_status 5
sed "s/^$STAMP_RE//" "$T/hx.log" | tr -d '\r' | grep -F 'othernet' >"$T/said"
printf '%s\n' "$HUT" "$LEFT" "$REQ" | compare "what the log says of othernet" "$T/said"
[ "$(grep -c 'found \.' "$T/hx.log")" = 1 ] || fail "a file of the guessed directory was logged as found"
want_left bt/othernet/.hxf.12.3.tmp bt/othernet/00640005.bsy bt/othernet/00640005.hlo \
  bt/othernet/00640006.hlo.hxfmove bt/othernet/00640007.pnt/00000001.bsy \
  bt/othernet/00640007.pnt/00000001.hlo
# With its AKA line the directory is a domain outbound, and moved.
ctl "${GUESS_CTL}AKA 10\\\\othernet\n"
hx --move
want_status 0
SUMMARY='3 of 3 hold flow files moved (3 new, 0 merged, 0 already there)'
{ banner; printf '%s\n' "$HUT" "$REQ"; completion; } | want_stdout
want_left
want_outputs H.10.100.5.0.othernet H.10.100.6.0.othernet H.10.100.7.1.othernet H.2.1.2.0.fidonet

case_begin "a guessed zone holding an empty point directory alone: warned of, status 0"
ctl "$GUESS_CTL"
mkdir -p "$T/c/bt/othernet/00640008.pnt"
put c/bt/outbound/00010002.hlo 'f2\n'
hx --move
want_status 0
SUMMARY='1 of 1 hold flow files moved (1 new, 0 merged, 0 already there)'
{ banner; printf '%s\n' "$LEFT"; completion; } | want_stdout
want_stderr </dev/null

finish
