# The run log: header, footer, configuration dump, diagnostics, warnings.
. "$(dirname "$0")/lib.sh"

# A run that completes lists its Binkley root: an empty one.
empty_root() { mkdir "$T/c/bt"; }

header() { printf '\r\n<S>HOLDXFER (v1.01)\r\n<S>%s\r\n' "$NOTICE"; }
# The footer of a run over an empty root: nothing met, nothing handed over.
footer() { SUMMARY='0 of 0 hold flow files handed over (0 new, 0 merged, 0 already there)' log_footer; }

case_begin "two runs append six lines each"
empty_root
ctl "${BASIC_CTL}LOGFILE C:\\\\LOGS\\\\XFER.LOG\n"
mkdir -p "$T/c/logs"
hx
want_status 0
hx
want_status 0
{ banner; completion; } | want_stdout
{ header; footer; header; footer; } | want_log c/logs/XFER.LOG
[ "$(ls "$T/c/logs")" = XFER.LOG ] || fail "log created under another name"

case_begin "an existing log is matched ignoring case and appended to"
empty_root
printf 'old line\r\n' >"$T/c/Xfer.Log"
ctl "${BASIC_CTL}LOGFILE C:\\\\XFER.LOG\n"
hx
want_status 0
{ printf 'old line\r\n'; header; footer; } | want_log c/Xfer.Log

case_begin "configuration dump with its probes, one stamp"
empty_root
ctl "ADDRESS 2\\\\fidonet\nAKA 81:400\\\\eightyone\nAKA 2:257\\\\first\nAKA 2:257\\\\second\nAKA 0:-1\\\\odd\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\\\BT\nLOGFILE hx.log\nDIAGNOSTICS\n"
hx
want_status 0
{ header
  printf '<S>My configuration reads\r\n'
  printf '<S>Zone 2 is for fidonet\r\n'
  printf '<S>Zone 81, Net 400 is for eightyone\r\n'
  printf '<S>Zone 2, Net 257 is for first\r\n'
  printf '<S>Zone 2, Net 257 is for second\r\n'
  printf '<S>Zone 0 is for odd\r\n'
  printf '<S>Now check some Zone:Net combinations\r\n'
  printf '<S>first#2:257\r\n'
  printf '<S>fidonet#2:-1\r\n'
  printf '<S> no matching record\r\n'
  printf '<S>eightyone#81:400\r\n'
  printf '<S> no matching record\r\n'
  footer; } | want_log hx.log
dump_stamps=$(sed -n '4,16p' "$T/hx.log" | cut -c1-23 | sort -u | wc -l)
[ "$dump_stamps" = 1 ] || fail "the dump carries $dump_stamps stamps"

case_begin "a zone-wide entry for 81 answers the probes that have no exact entry"
empty_root
ctl "ADDRESS 81\\\\z81\nAKA 81:123\\\\exact\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\\\BT\nLOGFILE hx.log\nDIAGNOSTICS\n"
hx
sed -n '8,12p' "$T/hx.log" | sed "s/^$STAMP_RE//" >"$T/probes"
printf ' no matching record\r\n no matching record\r\nexact#81:123\r\nz81#81:-1\r\nz81#81:-1\r\n' |
  compare probes "$T/probes"

case_begin "stamp uses English months whatever the locale"
empty_root
ctl "${BASIC_CTL}LOGFILE hx.log\n"
EXTRA_ENV=(LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 TZ=Europe/Berlin)
hx
want_status 0
grep -qv "^$STAMP_RE" <(sed -n '2p' "$T/hx.log") && fail "stamp does not match"


# Every warning a run prints reaches the log, stamped, in order with the
# errors, so a job that throws standard output away still has them; with
# DIAGNOSTICS they go to the log alone. The footer says how the run ended.
# W lines are warnings (standard output), E lines errors (standard error),
# R the warning that names a file request (DIAGNOSTICS alone names each), C
# the one that counts them (a run without DIAGNOSTICS), L the log's record
# of each list handed over (without DIAGNOSTICS), @T@ the case's directory.
warning_tree() {
  put d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet 'old\r\n'
  put c/bt/outbound/00010001.hlo '#a\n'
  put c/bt/outbound/00010002.hlo.hxfmove 'x\n'
  put c/bt/outbound/00010003.req 'x\n'
  put c/bt/outbound/00010004.pnt/00000001.hlo 'p\n'
  put c/bt/outbound/00010004.pnt/00000001.HLO 'p\n'
  put c/bt/outbound.003/00010001.hlo 'z\n'
  put c/bt/outbound.003/00010009.hlo 'b\n'
  put c/bt/outbound.003/00010009.bsy '1\n'
  touch -d @1772874300 "$T/c/bt/outbound.003/00010009.bsy"
  put c/bt/outbound.005/00010001.hlo '^C:\\BT\\outbound\\1.pkt\n'
  put c/bt/outbound.old/00010001.hlo 'c\n'
  put c/bt/zz/00010001.hlo 'q\n'
}
WARNING_MESSAGES='W WARNING: D:\plume\mailer\outbound_mail\H.2.1.1.0.fidonet existed before this run; merged
L C:\BT\outbound\00010001.hlo -> H.2.1.1.0.fidonet (merged)
W WARNING: C:\BT\outbound\00010002.hlo.hxfmove is left from an interrupted move; run with --move to finish it
L C:\BT\outbound\00010002.hlo -> H.2.1.2.0.fidonet (new)
R WARNING: C:\BT\outbound\00010003.req is not handed over
W WARNING: C:\BT\outbound\00010004.pnt\00000001.hlo also maps to D:\plume\mailer\outbound_mail\H.2.1.4.1.fidonet; appended
L C:\BT\outbound\00010004.pnt\00000001.HLO -> H.2.1.4.1.fidonet (new)
L C:\BT\outbound\00010004.pnt\00000001.hlo -> H.2.1.4.1.fidonet (already there)
L C:\BT\outbound.003\00010001.hlo -> H.3.1.1.0.z3 (new)
E Node busy, not copied: C:\BT\outbound.003\00010009.hlo
E   @T@/c/bt/outbound.003/00010009.bsy: busy since 2026-03-07 09:05
W WARNING: Fudging default domain for 5:1
L C:\BT\outbound.005\00010001.hlo -> H.5.1.1.0.fidonet (new)
W WARNING: C:\BT\outbound.old is not an outbound; passed over
W WARNING: C:\BT\zz is not handed over: its domain is not known; name it in an AKA line
C WARNING: 1 file requests (.REQ) are not handed over; a dry run lists them
W WARNING: 1 hold flow lists name files by a drive letter that no TRANSLATE line maps, such as C:\BT\outbound\1.pkt
W WARNING: 1 hold flow lists name files under C:\BT; leave those files in place until the other mailer has sent them'
# A move of the tree: the claim is finished without a word.
MOVE_WARNING_MESSAGES='W WARNING: D:\plume\mailer\outbound_mail\H.2.1.1.0.fidonet existed before this run; merged
L C:\BT\outbound\00010001.hlo -> H.2.1.1.0.fidonet (merged)
L C:\BT\outbound\00010002.hlo -> H.2.1.2.0.fidonet (new)
R WARNING: C:\BT\outbound\00010003.req is not handed over
W WARNING: C:\BT\outbound\00010004.pnt\00000001.hlo also maps to D:\plume\mailer\outbound_mail\H.2.1.4.1.fidonet; appended
L C:\BT\outbound\00010004.pnt\00000001.HLO -> H.2.1.4.1.fidonet (new)
L C:\BT\outbound\00010004.pnt\00000001.hlo -> H.2.1.4.1.fidonet (already there)
L C:\BT\outbound.003\00010001.hlo -> H.3.1.1.0.z3 (new)
E Node busy, not copied: C:\BT\outbound.003\00010009.hlo
E   @T@/c/bt/outbound.003/00010009.bsy: busy since 2026-03-07 09:05
W WARNING: Fudging default domain for 5:1
L C:\BT\outbound.005\00010001.hlo -> H.5.1.1.0.fidonet (new)
W WARNING: C:\BT\outbound.old is not an outbound; passed over
W WARNING: C:\BT\zz is not handed over: its domain is not known; name it in an AKA line
C WARNING: 1 file requests (.REQ) are not handed over; a dry run lists them
W WARNING: 1 hold flow lists name files by a drive letter that no TRANSLATE line maps, such as C:\BT\outbound\1.pkt
W WARNING: 1 hold flow lists name files under C:\BT; leave those files in place until the other mailer has sent them'
# messages KINDS: the messages of those kinds, one a line (of a move's
# tree in the move mode).
messages() {
  local line table=$WARNING_MESSAGES
  [ "$mode" = move ] && table=$MOVE_WARNING_MESSAGES
  while IFS= read -r line; do
    case " $1 " in *" ${line%% *} "*) line=${line#* }; printf '%s\n' "${line//@T@/$T}" ;; esac
  done <<<"$table"
}
for mode in log diag move; do
  case_begin "every warning kind in the log, in order with the errors ($mode)"
  if [ $mode = diag ]; then
    ctl "${BASIC_CTL}AKA 3\\\\z3\nLOGFILE hx.log\nDIAGNOSTICS\n"
  else
    ctl "${BASIC_CTL}AKA 3\\\\z3\nLOGFILE hx.log\n"
  fi
  warning_tree
  # The directory whose domain is not known is a cause of 5 beside the
  # busy node.
  if [ $mode = move ]; then
    hx --move
    SUMMARY='6 of 8 hold flow files moved (4 new, 1 merged, 1 already there)'
  else
    hx
    SUMMARY='6 of 8 hold flow files handed over (4 new, 1 merged, 1 already there)'
  fi
  want_status 5
  closing='Unable to read the input files.'
  { banner; [ $mode != diag ] && messages 'W C'; completion; } | want_stdout
  { messages E; printf '%s\n' "$closing"; } | want_stderr
  if [ $mode != diag ]; then
    { log_header; messages 'W C E L' | sed 's/^/<S>/; s/$/\r/'; log_footer; } | want_log hx.log
  else
    sed "s/^$STAMP_RE/<S>/" "$T/hx.log" | grep -E '^<S>(WARNING: |Node busy|  )' >"$T/messages"
    messages 'W R E' | sed 's/^/<S>/; s/$/\r/' | compare messages "$T/messages"
    tail -n 5 "$T/hx.log" | sed "s/^$STAMP_RE/<S>/" >"$T/log.tail"
    log_footer 5 | compare footer "$T/log.tail"
  fi
done

# The footer's last stamped line is the status the process ends with.
while IFS='|' read -r name st; do
  case_begin "the footer names the exit status: $name"
  ctl "${BASIC_CTL}LOGFILE hx.log\n"
  put c/bt/outbound/00010001.hlo 'a\n'
  case $st in
    5) chmod 000 "$T/c/bt/outbound/00010001.hlo"
       is_root && PREFIX=(setpriv --reuid=nobody --regid=nogroup --clear-groups) &&
         chmod 777 "$T" "$OUT" ;;
    6) mkdir "$OUT/H.2.1.1.0.fidonet" ;;
    75) put c/bt/outbound/00010001.bsy '1\n' ;;
  esac
  hx
  want_status "$st"
  tail -n 2 "$T/hx.log" | sed "s/^$STAMP_RE/<S>/" >"$T/log.tail"
  printf '<S>exit status %s\r\n\r\n' "$st" | compare log.tail "$T/log.tail"
done <<'CASES'
everything handed over|0
a file that cannot be read|5
a copy that cannot be written|6
a busy node|75
CASES


# A FIFO is no log, whether a program holds it open for reading or not: the
# run ends at once with 7, and so does its dry run, before a line is
# written; /dev/null stays a log that takes every line.
case_begin "a FIFO log that a reader holds but never reads ends 7 at once"
empty_root
ctl "${BASIC_CTL}LOGFILE hx.log\n"
mkfifo "$T/hx.log"
# Opened for reading and writing the FIFO waits for nobody; never read.
sleep 600 <>"$T/hx.log" &
reader=$!
for args in "" "-n"; do
  PREFIX=(timeout 60)
  hx $args
  want_status 7
  usage_text '' 'Unable to write the log file.' | want_stdout
  printf 'holdxfer: hx.log: not a regular file\n' | want_stderr
done
kill "$reader"
wait "$reader" 2>/dev/null
[ -p "$T/hx.log" ] || fail "the FIFO was replaced"
ctl "${BASIC_CTL}LOGFILE /dev/null\n"
PREFIX=()
hx
want_status 0
want_stderr </dev/null

finish
