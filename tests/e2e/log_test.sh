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

finish
