# Command line, control file and exit statuses, end to end.
. "$(dirname "$0")/lib.sh"

# A run that completes lists its Binkley root: an empty one.
empty_root() { mkdir "$T/c/bt"; }

case_begin "completed run with the default control file"
empty_root
ctl "; a comment\n$BASIC_CTL"
hx
want_status 0
{ banner; completion; } | want_stdout
want_stderr </dev/null

case_begin "two arguments"
hx a b
want_status 1
usage_text "" "Bad / Extra command line argument." | want_stdout

case_begin "control file missing"
hx nosuch.ctl
want_status 2
usage_text "" "Unable to open the control file." | want_stdout
printf 'holdxfer: nosuch.ctl: No such file or directory\n' | want_stderr

case_begin "control file on an unmapped drive"
hx 'Q:\HOLDXFER.CTL'
want_status 2

case_begin "control file is a directory"
mkdir "$T/dir.ctl"
hx dir.ctl
want_status 2

# A control file or a log that cannot be used: the console shows the fault
# and the help as it always has, and standard error the host path and why.
# SETUP runs in the case's directory; no open may wait for another program.
while IFS='|' read -r name setup args st err; do
  case_begin "$name"
  empty_root
  (cd "$T" && eval "$setup")
  PREFIX=(timeout 20)
  hx $args
  want_status "$st"
  case $st in
    2) usage_text "" "Unable to open the control file." ;;
    7) usage_text "" "Unable to write the log file." ;;
  esac | want_stdout
  printf '%s\n' "$err" | want_stderr
  want_outputs
done <<'CASES'
control file missing||nosuch.ctl|2|holdxfer: nosuch.ctl: No such file or directory
control file on an unmapped drive||Q:\HOLDXFER.CTL|2|holdxfer: Q:\HOLDXFER.CTL: Drive Q: is not mapped (set HOLDXFER_DRIVE_Q)
control file is a directory|mkdir dir.ctl|dir.ctl|2|holdxfer: dir.ctl: not a regular file
control file is a device||/dev/null|2|holdxfer: /dev/null: not a regular file
control file under a file|touch f|f/x.ctl|2|holdxfer: f/x.ctl: Not a directory
log in a missing directory|ctl "${BASIC_CTL}LOGFILE nodir/x.log\n"||7|holdxfer: nodir/x.log: No such file or directory
log is a directory|mkdir x.log; ctl "${BASIC_CTL}LOGFILE x.log\n"||7|holdxfer: x.log: Is a directory
log is a FIFO with no reader|mkfifo x.log; ctl "${BASIC_CTL}LOGFILE x.log\n"||7|holdxfer: x.log: not a regular file
emptied LOGFILE|ctl "${BASIC_CTL}LOGFILE x.log\nLOGFILE ;gone\n"||7|holdxfer: : No such file or directory
CASES

case_begin "control file is a socket"
if python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \
    "$T/sock.ctl" 2>/dev/null; then
  PREFIX=(timeout 20)
  hx sock.ctl
  want_status 2
  usage_text "" "Unable to open the control file." | want_stdout
  printf 'holdxfer: sock.ctl: not a regular file\n' | want_stderr
else
  echo "skipped: no python3 to make a socket"
fi

case_begin "control file and log on drives: their host paths"
ctl "${BASIC_CTL}LOGFILE D:\\LOGS\\HX.LOG\n"
hx 'C:\..\HOLDXFER.CTL'
want_status 7
usage_text "" "Unable to write the log file." | want_stdout
printf 'holdxfer: %s/d/LOGS/HX.LOG: No such file or directory\n' "$T" | want_stderr

case_begin "control file that may not be read"
if ! is_root; then
  echo "skipped: needs root to run the binary as nobody"
else
  ctl "$BASIC_CTL"
  chmod 600 "$T/HOLDXFER.CTL"
  as_nobody
  hx
  want_status 2
  usage_text "" "Unable to open the control file." | want_stdout
  printf 'holdxfer: HOLDXFER.CTL: Permission denied\n' | want_stderr
fi

case_begin "control file that cannot be read to its end"
if ! command -v strace >/dev/null 2>&1; then
  echo "skipped: strace is not installed"
else
  ctl "$BASIC_CTL"
  PREFIX=(strace -qq -o /dev/null -P "$T/HOLDXFER.CTL" -e trace=read -e inject=read:error=EIO)
  # LeakSanitizer cannot work under a tracer.
  [ -n "$SANITIZED" ] && EXTRA_ENV=(ASAN_OPTIONS=detect_leaks=0)
  hx
  want_status 2
  usage_text "" "Unable to open the control file." | want_stdout
  printf 'holdxfer: HOLDXFER.CTL: Input/output error\n' | want_stderr
fi

# A FIFO is read as a file is: to the end its writer makes, or as empty
# when it has none; the open never waits.
case_begin "control file is a FIFO with no writer: an empty control file"
mkfifo "$T/HOLDXFER.CTL"
PREFIX=(timeout 20)
hx
want_status 8
usage_text "" "Compulsory Keyword missing in control file." | want_stdout
want_stderr </dev/null
rm "$T/HOLDXFER.CTL"
: >"$T/HOLDXFER.CTL"
hx
want_status 8
usage_text "" "Compulsory Keyword missing in control file." | want_stdout

case_begin "control file is a FIFO whose writer is slower than the run"
empty_root
mkfifo "$T/ctl.fifo"
# The writer opens at once and writes a second later; the run waits for it.
( exec 4>"$T/ctl.fifo"; sleep 1; printf '%b' "$BASIC_CTL" >&4 ) &
# Held so that nothing written is lost before the run opens the FIFO.
exec 3<"$T/ctl.fifo"
PREFIX=(timeout 20)
hx ctl.fifo
exec 3<&-
wait
want_status 0
{ banner; completion; } | want_stdout
want_stderr </dev/null

case_begin "control file found ignoring case, exact spelling first"
empty_root
printf 'ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\n' >"$T/holdxfer.ctl"
ctl "$BASIC_CTL"
hx
want_status 0
hx holdxfer.ctl
want_status 8
hx HoldXfer.Ctl
want_status 0

# Each fault with the detail lines the console shows before the message
# (";;" between two lines; FORM the line that follows a refused address).
FORM='  write zone\domain or zone:net\domain, as 2\fidonet'
while IFS='|' read -r name text st detail message; do
  case_begin "$name"
  ctl "$text"
  hx
  want_status "$st"
  detail=${detail//FORM/$FORM}
  usage_text "${detail//;;/$'\n'}" "$message" | want_stdout
done <<'CASES'
bad ADDRESS|ADDRESS 2:257/100\\x\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n|3|Invalid param in ADDRESS keyword:- 2:257/100\x;;FORM|Bad or incorrect data in control file.
ADDRESS without domain|ADDRESS 2:257\\\n|3|Invalid param in ADDRESS keyword:- 2:257\;;FORM|Bad or incorrect data in control file.
ADDRESS without backslash|ADDRESS 2\n|3|Invalid param in ADDRESS keyword:- 2;;FORM|Bad or incorrect data in control file.
ADDRESS out of range|ADDRESS 2147483648\\x\n|3|Invalid param in ADDRESS keyword:- 2147483648\x;;FORM|Bad or incorrect data in control file.
domain with a slash|ADDRESS 2\\../x\n|3|Invalid param in ADDRESS keyword:- 2\../x;;FORM|Bad or incorrect data in control file.
domain with a colon|ADDRESS 2\\a:b\n|3|Invalid param in ADDRESS keyword:- 2\a:b;;FORM|Bad or incorrect data in control file.
domain with a backslash|ADDRESS 2:1\\a\\b\n|3|Invalid param in ADDRESS keyword:- 2:1\a\b;;FORM|Bad or incorrect data in control file.
bad AKA|ADDRESS 2\\f\nAKA 1:x\\y\n|3|Invalid param in AKA keyword:- 1:x\y;;FORM|Bad or incorrect data in control file.
AKA before ADDRESS|AKA 1\\a\nADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n|8|ADDRESS keyword must preceed AKA keywords|Compulsory Keyword missing in control file.
no ADDRESS|OUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n|8||Compulsory Keyword missing in control file.
ADDRESS without value only|ADDRESS\nAKA\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n|8||Compulsory Keyword missing in control file.
no OUTPUTDRIVE|ADDRESS 2\\f\nBINKLEYPATH C:\\BT\n|8|No 'OUTPUTDRIVE' keyword|Compulsory Keyword missing in control file.
unusable OUTPUTDRIVE|ADDRESS 2\\f\nOUTPUTDRIVE 5:\nOUTPUTDRIVE\nBINKLEYPATH C:\\BT\n|8|No 'OUTPUTDRIVE' keyword;;  OUTPUTDRIVE on line 3 has no usable value|Compulsory Keyword missing in control file.
unusable OUTPUTDIR|ADDRESS 2\\f\nOUTPUTDIR\nOUTPUTDIR ;x\nBINKLEYPATH C:\\BT\n|8|No 'OUTPUTDRIVE' keyword;;  OUTPUTDIR on line 3 has no usable value|Compulsory Keyword missing in control file.
OUTPUTDRIVE without its colon|ADDRESS 2\\f\nOutputDrive D\nBINKLEYPATH C:\\BT\n|8|No 'OUTPUTDRIVE' keyword;;  OutputDrive on line 2 has no usable value|Compulsory Keyword missing in control file.
an OUTPUTDIR after an unusable OUTPUTDRIVE|ADDRESS 2\\f\nOUTPUTDRIVE ;D:\nBINKLEYPATH C:\\BT\nOutputDir\n|8|No 'OUTPUTDRIVE' keyword;;  OutputDir on line 4 has no usable value|Compulsory Keyword missing in control file.
unmapped OUTPUTDIR drive|ADDRESS 2\\f\nOUTPUTDIR e:\\mail\nBINKLEYPATH C:\\BT\n|4|Drive E: is not mapped (set HOLDXFER_DRIVE_E)|Bad drive or path on control file keyword.
no BINKLEYPATH|ADDRESS 2\\f\nOUTPUTDRIVE D:\nBINKLEYPATH ;x\n|8|No 'BINKLEYPATH' keyword;;  BINKLEYPATH on line 3 has no usable value|Compulsory Keyword missing in control file.
BINKLEYPATH without a value|ADDRESS 2\\f\nOUTPUTDRIVE D:\nBinkleyPath\n|8|No 'BINKLEYPATH' keyword;;  BinkleyPath on line 3 has no usable value|Compulsory Keyword missing in control file.
BINKLEYPATH emptied after a usable line|ADDRESS 2\\f\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\nBINKLEYPATH ;x\n|8|No 'BINKLEYPATH' keyword|Compulsory Keyword missing in control file.
BINKLEYPATH never written|ADDRESS 2\\f\nOUTPUTDRIVE D:\n|8|No 'BINKLEYPATH' keyword|Compulsory Keyword missing in control file.
an address in another program's form|ADDRESS 2:240/5832@fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n|3|Invalid param in ADDRESS keyword:- 2:240/5832@fidonet;;FORM|Bad or incorrect data in control file.
diagnostics without log|DIAGNOSTICS\nADDRESS 2\\f\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n|3|User requested Diagnostics but with NO log file|Bad or incorrect data in control file.
diagnostics with a LOGFILE of no usable value|DIAGNOSTICS\nADDRESS 2\\f\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\nLOGFILE ;no\n|3|  LOGFILE on line 5 has no usable value|Bad or incorrect data in control file.
LOGFILE lines without a value, the last named as written|ADDRESS 2\\f\nLogFile\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\nlogfile ;old\n;\n|3|  logfile on line 5 has no usable value|Bad or incorrect data in control file.
LOGFILE without a value after the compulsory keywords|LOGFILE\nADDRESS 2\\f\nOUTPUTDRIVE D:\n|8|No 'BINKLEYPATH' keyword|Compulsory Keyword missing in control file.
LOGFILE without a value before the unmapped drives|ADDRESS 2\\f\nOUTPUTDRIVE q:\nBINKLEYPATH C:\\BT\nLOGFILE\n|3|  LOGFILE on line 4 has no usable value|Bad or incorrect data in control file.
a NUL byte in the LOGFILE value|ADDRESS 2\\f\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\nLOGFILE C:\\LOGS\\XFER.LOG\0.OTHER\n|3|NUL byte on line 4|Bad or incorrect data in control file.
a NUL byte in a comment, before a bad ADDRESS|;\0\nADDRESS 2:x\n|3|NUL byte on line 1|Bad or incorrect data in control file.
a NUL byte after a bad ADDRESS|ADDRESS 2:x\n;\0\n|3|Invalid param in ADDRESS keyword:- 2:x;;FORM|Bad or incorrect data in control file.
a NUL byte in the comment after a value, before AKA before ADDRESS|ADDRESS 2\\f ; main\0\nAKA 1\\a\n|3|NUL byte on line 1|Bad or incorrect data in control file.
a NUL byte in another program's line, lines ending in CR LF|ADDRESS 2\\f\r\n\r\nDomain \0x\r\n|3|NUL byte on line 3|Bad or incorrect data in control file.
control bytes of a quoted token shown as ?|ADDRESS 2:x\033[2J\001\177\n|3|Invalid param in ADDRESS keyword:- 2:x?[2J??;;FORM|Bad or incorrect data in control file.
checks in order|DIAGNOSTICS\nOUTPUTDRIVE 5:\n|8||Compulsory Keyword missing in control file.
unmapped output drive|ADDRESS 2\\f\nOUTPUTDRIVE e:\nBINKLEYPATH Q:\\BT\n|4|Drive E: is not mapped (set HOLDXFER_DRIVE_E)|Bad drive or path on control file keyword.
unmapped Binkley drive|ADDRESS 2\\f\nOUTPUTDRIVE D:\nBINKLEYPATH q:\\BT\nLOGFILE R:\\x.log\n|4|Drive Q: is not mapped (set HOLDXFER_DRIVE_Q)|Bad drive or path on control file keyword.
unmapped log drive|ADDRESS 2\\f\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\nLOGFILE R:\\x.log\n|4|Drive R: is not mapped (set HOLDXFER_DRIVE_R)|Bad drive or path on control file keyword.
emptied LOGFILE|ADDRESS 2\\f\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\nLOGFILE x.log\nLOGFILE ;gone\n|7||Unable to write the log file.
log in a missing directory|ADDRESS 2\\f\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\nLOGFILE nodir/x.log\n|7||Unable to write the log file.
CASES

# A first token one edit from a keyword (a letter added, dropped, changed or
# two swapped), or a keyword of seven letters or more with more after it,
# is a slip that would drop its line's setting: the run and the dry run end
# with status 3, naming the line and the nearest keyword. LINE stands on
# line 4, after a comment and a blank line.
while IFS='|' read -r name line token meant; do
  for option in '' -n; do
    case_begin "near miss: $name${option:+ (dry run)}"
    put c/bt/outbound/00010001.hlo 'a\n'
    ctl "; hold mail\n\nADDRESS 2\\\\fidonet\n$line\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\\\BT\n"
    hx $option
    want_status 3
    usage_text "Unknown keyword $token on line 4 (did you mean $meant?)" \
      "Bad or incorrect data in control file." | want_stdout
    want_stderr </dev/null
    want_outputs
  done
done <<'CASES'
ADDRESS, a letter dropped|ADRESS 1\\altnet|ADRESS|ADDRESS
ADDRESS, a letter added|Addresss 1\\altnet|Addresss|ADDRESS
ADDRESS, a letter changed|ADDRASS 1\\altnet|ADDRASS|ADDRESS
ADDRESS, two letters swapped|ADDERSS 1\\altnet|ADDERSS|ADDRESS
AKA, a letter dropped|AK 1\\altnet|AK|AKA
AKA, a letter added|AKAA 1\\altnet|AKAA|AKA
AKA, a letter changed|AKS 10\\othernet|AKS|AKA
AKA, two letters swapped|aak 1\\altnet|aak|AKA
OUTPUTDRIVE, a letter dropped|OUTPUTDRVE E:|OUTPUTDRVE|OUTPUTDRIVE
OUTPUTDRIVE, a letter added|OutputDriive E:|OutputDriive|OUTPUTDRIVE
OUTPUTDRIVE, a letter changed|OUTPUTDRIBE E:|OUTPUTDRIBE|OUTPUTDRIVE
OUTPUTDRIVE, two letters swapped|OUTPUTDIRVE E:|OUTPUTDIRVE|OUTPUTDRIVE
OUTPUTDIR, a letter dropped|OUTPUTDR /srv/out|OUTPUTDR|OUTPUTDIR
OUTPUTDIR, a letter added|OUTPUTDIRS /srv/out|OUTPUTDIRS|OUTPUTDIR
OUTPUTDIR, a letter changed|outputdit /srv/out|outputdit|OUTPUTDIR
OUTPUTDIR, two letters swapped|OUTPUTIDR /srv/out|OUTPUTIDR|OUTPUTDIR
BINKLEYPATH, a letter dropped|BINKLYPATH C:\\BT2|BINKLYPATH|BINKLEYPATH
BINKLEYPATH, a letter added|BINKLEYPATHS C:\\BT2|BINKLEYPATHS|BINKLEYPATH
BINKLEYPATH, a letter changed|BinkleyPatj C:\\BT2|BinkleyPatj|BINKLEYPATH
BINKLEYPATH, two letters swapped|BINKELYPATH C:\\BT2|BINKELYPATH|BINKLEYPATH
LOGFILE, a letter dropped|LOGFIL hx.log|LOGFIL|LOGFILE
LOGFILE, a letter added|LOGFILES hx.log|LOGFILES|LOGFILE
LOGFILE, a letter changed|LOGFILR hx.log|LOGFILR|LOGFILE
LOGFILE, two letters swapped|LOGFLIE hx.log|LOGFLIE|LOGFILE
DIAGNOSTICS, a letter dropped|DIAGNOSTIC|DIAGNOSTIC|DIAGNOSTICS
DIAGNOSTICS, a letter added|DIAGNOSTICSS|DIAGNOSTICSS|DIAGNOSTICS
DIAGNOSTICS, a letter changed|\tDIAGNOSTIKS on|DIAGNOSTIKS|DIAGNOSTICS
DIAGNOSTICS, two letters swapped|DAIGNOSTICS|DAIGNOSTICS|DIAGNOSTICS
a long keyword going on|LogFileDir /var/log|LogFileDir|LOGFILE
a long keyword and a colon|ADDRESS: 1\\altnet|ADDRESS:|ADDRESS
a long keyword and its value run together|  OUTPUTDRIVE=D:|OUTPUTDRIVE=D:|OUTPUTDRIVE
a long keyword's longer name|OUTPUTDIRECTORY /srv/out|OUTPUTDIRECTORY|OUTPUTDIR
as near to two keywords: the first in their order|OUTPUTDIREV /srv/out|OUTPUTDIREV|OUTPUTDRIVE
CASES

# The line counts every line, comments and blank ones too, whatever ends
# them; the first fault of the file wins, and a move removes nothing.
case_begin "near miss: its line number after comments and blank lines"
put c/bt/outbound/00010001.hlo 'a\n'
ctl "; a\r\n\r\n;ADRESS\n  \nADDRESS 2\\\\fidonet\n\t\n; c\n  LOGFLIE hx.log\nAKA 1:x\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\\\BT\n"
for option in '' -n --move; do
  hx $option
  want_status 3
  usage_text "Unknown keyword LOGFLIE on line 8 (did you mean LOGFILE?)" \
    "Bad or incorrect data in control file." | want_stdout
  want_outputs
  want_no_file hx.log
done
printf 'a\n' | want_file c/bt/outbound/00010001.hlo

case_begin "near miss: a bad AKA value before it is the fault"
ctl "ADDRESS 2\\\\fidonet\nAKA 1:x\nAKS 1\\\\y\n"
hx
want_status 3
usage_text "Invalid param in AKA keyword:- 1:x"$'\n'"$FORM" \
  "Bad or incorrect data in control file." | want_stdout

# Lines farther from every keyword are other programs' lines and comments
# in other styles: passed over without a word, by the run and the dry run.
while IFS='|' read -r name line; do
  case_begin "far from every keyword: $name"
  put c/bt/outbound/00010001.hlo 'a\n'
  ctl "; hold mail\n\nADDRESS 2\\\\fidonet\n$line\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\\\BT\n"
  hx -n
  want_status 0
  { banner
    printf '%s\n' 'C:\BT\outbound is zone 2 (the first ADDRESS)' \
      'C:\BT\outbound\00010001.hlo -> H.2.1.1.0.fidonet' '1 hold flow files to copy'
  } | want_stdout
  hx
  want_status 0
  { banner; completion; } | want_stdout
  want_stderr </dev/null
  want_outputs H.2.1.1.0.fidonet
done <<'CASES'
a shell comment|# AKA 10\\othernet
a shell comment run together|#AKA 10\\othernet
a C++ comment|// AKA 10\\othernet
a batch comment|REM AKA 10\\othernet
a comment after blanks|  ;ADDRESS 1\\x
a short keyword and a colon|AKA: 10\\othernet
a near token with more than letters|LOGFIL= hx.log
another mailer's keyword|Domain othernet /var/spool/ftn/othernet 10
another tosser's keyword|Outbound /var/spool/ftn/outbound
two edits from a keyword|AKAKA 1\\x
CASES

# OUTPUTDIR names the output directory itself; with OUTPUTDRIVE the later
# usable line wins, and a line without a usable value changes nothing.
# LINES follow ADDRESS and BINKLEYPATH, with @T@ for the case's directory;
# WHERE is the directory under $T the copy lands in.
while IFS='|' read -r name lines where; do
  case_begin "OUTPUTDIR: $name"
  mkdir -p "$T/spool/outbound_mail" "$T/d/MAIL/OUT" "$T/out"
  ctl "ADDRESS 2\\\\fidonet\nBINKLEYPATH C:\\\\BT\n${lines//@T@/$T}"
  put c/bt/outbound/00010001.hlo '#a\n'
  hx
  want_status 0
  { banner; completion; } | want_stdout
  want_stderr </dev/null
  printf '~a\r\n' | want_file "$where/H.2.1.1.0.fidonet"
  got=$(cd "$T" && find spool d out -type f | LC_ALL=C sort | paste -sd ' ')
  [ "$got" = "$where/H.2.1.1.0.fidonet" ] || fail "copies: $got"
done <<'CASES'
a host path|OUTPUTDIR @T@/spool/outbound_mail\n|spool/outbound_mail
a drive path|OUTPUTDIR D:\\MAIL\\OUT\n|d/MAIL/OUT
a relative path, any letter case|outputdir OUT\n|out
after OUTPUTDRIVE|OUTPUTDRIVE D:\nOUTPUTDIR @T@/spool/outbound_mail\n|spool/outbound_mail
before OUTPUTDRIVE|OUTPUTDIR @T@/spool/outbound_mail\nOUTPUTDRIVE D:\n|d/plume/mailer/outbound_mail
without a usable value|OUTPUTDIR @T@/spool/outbound_mail\nOUTPUTDIR\nOUTPUTDIR ;old\nOUTPUTDRIVE 5:\n|spool/outbound_mail
without a usable value after OUTPUTDRIVE|OUTPUTDRIVE D:\nOUTPUTDIR ;old\n|d/plume/mailer/outbound_mail
CASES

case_begin "OUTPUTDIR: the dry run plans into it"
mkdir -p "$T/spool/outbound_mail"
printf 'old\r\n' >"$T/spool/outbound_mail/H.2.1.2.0.fidonet"
ctl "ADDRESS 2\\\\fidonet\nBINKLEYPATH C:\\\\BT\nOUTPUTDIR $T/spool/outbound_mail\n"
put c/bt/outbound/00010002.hlo 'a\n'
hx -n
want_status 0
{ banner
  printf 'C:\\BT\\outbound is zone 2 (the first ADDRESS)\n'
  printf 'C:\\BT\\outbound\\00010002.hlo -> H.2.1.2.0.fidonet (merged)\n'
  printf '1 hold flow files to copy\n'; } | want_stdout

case_begin "keywords in any case, blanks, tabs, comments and unknown lines"
empty_root
ctl "\n   \n;ADDRESS junk\n  ; ADDRESS junk\nfoo bar\n\taddress\t2\\\\fidonet extra words\noutputdrive d:\nBinkleyPath C:\\\\BT\n"
hx
want_status 0
{ banner; completion; } | want_stdout

case_begin "the mailers' text convention in the control file"
empty_root
ctl "ADDRESS 2\\\\fidonet\r\nOUTPUTDRIVE D:\r\nBINKLEYPATH C:\\\\BT\r\n\032AKA junk\n"
hx
want_status 0
# A 0x1A ends the control file, in mid-line too, unlike a hold flow list:
# the slip and the bad value after it are never read.
case_begin "a 0x1A ends the control file"
put c/bt/outbound/00010001.hlo 'a\n'
ctl "ADDRESS 2\\\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\\\BT\032\\\\X\nAKS junk\nAKA junk\n"
for option in -n ''; do
  hx $option
  want_status 0
done
want_outputs H.2.1.1.0.fidonet

case_begin "a long line stays one line"
empty_root
{ printf 'ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n;'
  head -c 300 /dev/zero | tr '\0' 'x'; printf 'AKA 9\\bad:domain\n'; } >"$T/HOLDXFER.CTL"
hx
want_status 0

case_begin "memory exhausted while configuring"
if [ -n "$SANITIZED" ]; then
  echo "skipped under the sanitizers"
else
  { printf 'ADDRESS 2\\'; head -c 300000000 /dev/zero | tr '\0' 'x'; printf '\n'; } >"$T/HOLDXFER.CTL"
  LIMITS="ulimit -v 150000"
  hx
  want_status 255
  banner | want_stdout
  printf 'malloc() failure! :-(\n' | want_stderr
  rm -f "$T/HOLDXFER.CTL"
fi

finish
