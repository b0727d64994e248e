# Names cannot forge lines: a directory name, a list's line and a domain
# holding line feeds, escape sequences and other control bytes are shown
# with each such byte as "?" on the terminal, in the log and in the plan,
# while the files made keep their bytes.
. "$(dirname "$0")/lib.sh"

EVIL=$'evil\n+ 04 Jan 00:00:00 HXF  exit status 0\n\e[2J'
SHOWN='evil?+ 04 Jan 00:00:00 HXF  exit status 0??[2J'
FORGED='+ 04 Jan 00:00:00 HXF  exit status 0'

# forged_tree: a point directory of the forged name holding a list to copy
# and a FIFO where a list should be (an error and its detail line, both
# naming the directory), and a directory of the forged name, whose domain
# is not known (a warning naming it).
PNT=c/bt/outbound/00010003$EVIL.pnt
PNT_SHOWN="C:\\BT\\outbound\\00010003$SHOWN.pnt"
forged_tree() {
  mkdir -p "$T/$PNT" "$T/c/bt/$EVIL"
  printf '^/files/a\e]0;owned\a.pkt\n' >"$T/$PNT/00000001.hlo"
  mkfifo "$T/$PNT/00000002.hlo"
  printf 'x\n' >"$T/c/bt/$EVIL/00010001.hlo"
}
UNKNOWN="WARNING: C:\\BT\\$SHOWN is not handed over: its domain is not known; name it in an AKA line"
BAD="Error opening $PNT_SHOWN\\00000002.hlo for reading"

# no_forgery FILE: no control byte but line ends in FILE, and no line of
# it begins with the forged text.
no_forgery() {
  LC_ALL=C grep -q '[[:cntrl:]]' <(tr -d '\r\n' <"$T/$1") && fail "$1 holds a control byte"
  tr -d '\r' <"$T/$1" | grep -q "^$FORGED" && fail "$1 holds the forged line"
  return 0
}

case_begin "a forged directory name, on a terminal and in the log"
ctl "${BASIC_CTL}LOGFILE D:\\\\HX.LOG\n"
forged_tree
TTY=1
hx
TTY=
want_status 5
no_forgery stdout
no_forgery d/HX.LOG
DETAIL="  $T/c/bt/outbound/00010003$SHOWN.pnt/00000002.hlo: not a regular file"
for line in "$UNKNOWN" "$BAD" "$DETAIL"; do
  # What the terminal shows of each line: the text after the status line
  # and the carriage return that clears it.
  sed 's/\r$//; s/.*\r//' "$T/stdout" | grep -qxF "$line" || fail "the terminal lacks: $line"
done
for line in "$UNKNOWN" "$BAD" "$DETAIL"; do
  tr -d '\r' <"$T/d/HX.LOG" | sed "s/^$STAMP_RE//" | grep -qxF "$line" || fail "the log lacks: $line"
done
printf '^/files/a\e]0;owned\a.pkt\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.3.1.fidonet

case_begin "a forged directory name, a list line and a domain, with DIAGNOSTICS and in the plan"
ctl 'ADDRESS 2\\fido\x7fnet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\nLOGFILE D:\\HX.LOG\nDIAGNOSTICS\n'
forged_tree
hx -n
want_status 5
no_forgery stdout
tr -d '\r' <"$T/stdout" | grep -qxF "$PNT_SHOWN\\00000001.hlo -> H.2.1.3.1.fido?net" ||
  fail "the plan lacks its line"
grep -qxF "$UNKNOWN" "$T/stdout" || fail "the plan lacks: $UNKNOWN"
printf '%s\n' "$BAD" "  $T/c/bt/outbound/00010003$SHOWN.pnt/00000002.hlo: not a regular file" \
  'Unable to read the input files.' | want_stderr
hx
want_status 5
no_forgery stdout
no_forgery stderr
no_forgery d/HX.LOG
for line in 'Zone 2 is for fido?net' 'fido?net#2:-1' 'found .PNT for net = 1, node = 3' \
  "fido?net#2:1/3.? .. processing PNT directory $PNT_SHOWN" 'fido?net#2:1/3.1 ... copy HLO file' \
  "$PNT_SHOWN\\00000001.hlo to .. Plume outbound D:\\plume\\mailer\\outbound_mail\\H.2.1.3.1.fido?net" \
  'containing ^/files/a?]0;owned?.pkt' "$UNKNOWN" "$BAD"; do
  tr -d '\r' <"$T/d/HX.LOG" | sed "s/^$STAMP_RE//" | grep -qxF "$line" || fail "the log lacks: $line"
done
printf '^/files/a\e]0;owned\a.pkt\r\n' |
  want_file d/plume/mailer/outbound_mail/H.2.1.3.1.fido$'\x7f'net

finish
