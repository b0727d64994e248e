# Names cannot forge lines: a directory name, a list's line and a domain
# holding line feeds, escape sequences and other control bytes are shown
# with each such byte as "?" on the terminal, in the log and in the plan,
# while the files made keep their bytes.
. "$(dirname "$0")/lib.sh"

EVIL=$'evil\n+ 04 Jan 00:00:00 HXF  exit status 0\n\e[2J'
SHOWN='evil?+ 04 Jan 00:00:00 HXF  exit status 0??[2J'
FORGED='+ 04 Jan 00:00:00 HXF  exit status 0'

# forged_tree: under the forged name, a list to copy and a FIFO where a
# list should be (an error and its detail line, both naming the directory).
forged_tree() {
  mkdir -p "$T/c/bt/$EVIL"
  printf '^/files/a\e]0;owned\a.pkt\n' >"$T/c/bt/$EVIL/00010001.hlo"
  mkfifo "$T/c/bt/$EVIL/00010002.hlo"
}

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
for line in "WARNING: C:\\BT\\$SHOWN is taken as the outbound of zone 2" \
  "Error opening C:\\BT\\$SHOWN\\00010002.hlo for reading" \
  "  $T/c/bt/$SHOWN/00010002.hlo: not a regular file"; do
  # What the terminal shows of each line: the text after the status line
  # and the carriage return that clears it.
  sed 's/\r$//; s/.*\r//' "$T/stdout" | grep -qxF "$line" || fail "the terminal lacks: $line"
done
SUMMARY='1 of 2 hold flow files handed over (1 new, 0 merged, 0 already there)'
{ log_header
  printf '<S>%s\r\n' "WARNING: C:\\BT\\$SHOWN is taken as the outbound of zone 2" \
    "Error opening C:\\BT\\$SHOWN\\00010002.hlo for reading" \
    "  $T/c/bt/$SHOWN/00010002.hlo: not a regular file"
  log_footer; } | want_log d/HX.LOG
printf '^/files/a\e]0;owned\a.pkt\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet

case_begin "a forged directory name, a list line and a domain, with DIAGNOSTICS and in the plan"
ctl 'ADDRESS 2\\fido\x7fnet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\nLOGFILE D:\\HX.LOG\nDIAGNOSTICS\n'
forged_tree
hx -n
want_status 5
{ banner
  printf '%s\n' "WARNING: C:\\BT\\$SHOWN is taken as the outbound of zone 2" \
    "C:\\BT\\$SHOWN is zone 2 (a guess)" "C:\\BT\\$SHOWN\\00010001.hlo -> H.2.1.1.0.fido?net" \
    '1 hold flow files to copy'; } | want_stdout
printf '%s\n' "Error opening C:\\BT\\$SHOWN\\00010002.hlo for reading" \
  "  $T/c/bt/$SHOWN/00010002.hlo: not a regular file" 'Unable to read the input files.' |
  want_stderr
hx
want_status 5
no_forgery stdout
no_forgery stderr
no_forgery d/HX.LOG
for line in 'Zone 2 is for fido?net' 'fido?net#2:-1' 'found .HLO for net = 1, node = 1' \
  'fido?net#2:1/1.0 ... copy HLO file' \
  "C:\\BT\\$SHOWN\\00010001.hlo to .. Plume outbound D:\\plume\\mailer\\outbound_mail\\H.2.1.1.0.fido?net" \
  'containing ^/files/a?]0;owned?.pkt'; do
  tr -d '\r' <"$T/d/HX.LOG" | sed "s/^$STAMP_RE//" | grep -qxF "$line" || fail "the log lacks: $line"
done
printf '^/files/a\e]0;owned\a.pkt\r\n' |
  want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fido$'\x7f'net

finish
