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
want_stderr </dev/null

case_begin "control file on an unmapped drive"
hx 'Q:\HOLDXFER.CTL'
want_status 2

case_begin "control file is a directory"
mkdir "$T/dir.ctl"
hx dir.ctl
want_status 2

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

# Each fault with the detail line the console shows before the message.
while IFS='|' read -r name text st detail message; do
  case_begin "$name"
  ctl "$text"
  hx
  want_status "$st"
  usage_text "$detail" "$message" | want_stdout
done <<'CASES'
bad ADDRESS|ADDRESS 2:257/100\\x\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n|3|Invalid param in ADDRESS keyword:- 2:257/100\x|Bad or incorrect data in control file.
ADDRESS without domain|ADDRESS 2:257\\\n|3|Invalid param in ADDRESS keyword:- 2:257\|Bad or incorrect data in control file.
ADDRESS without backslash|ADDRESS 2\n|3|Invalid param in ADDRESS keyword:- 2|Bad or incorrect data in control file.
ADDRESS out of range|ADDRESS 2147483648\\x\n|3|Invalid param in ADDRESS keyword:- 2147483648\x|Bad or incorrect data in control file.
domain with a slash|ADDRESS 2\\../x\n|3|Invalid param in ADDRESS keyword:- 2\../x|Bad or incorrect data in control file.
domain with a colon|ADDRESS 2\\a:b\n|3|Invalid param in ADDRESS keyword:- 2\a:b|Bad or incorrect data in control file.
domain with a backslash|ADDRESS 2:1\\a\\b\n|3|Invalid param in ADDRESS keyword:- 2:1\a\b|Bad or incorrect data in control file.
bad AKA|ADDRESS 2\\f\nAKA 1:x\\y\n|3|Invalid param in AKA keyword:- 1:x\y|Bad or incorrect data in control file.
AKA before ADDRESS|AKA 1\\a\nADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n|8|ADDRESS keyword must preceed AKA keywords|Compulsory Keyword missing in control file.
no ADDRESS|OUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n|8||Compulsory Keyword missing in control file.
ADDRESS without value only|ADDRESS\nAKA\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n|8||Compulsory Keyword missing in control file.
no OUTPUTDRIVE|ADDRESS 2\\f\nBINKLEYPATH C:\\BT\n|8|No 'OUTPUTDRIVE' keyword|Compulsory Keyword missing in control file.
unusable OUTPUTDRIVE|ADDRESS 2\\f\nOUTPUTDRIVE 5:\nOUTPUTDRIVE\nBINKLEYPATH C:\\BT\n|8|No 'OUTPUTDRIVE' keyword|Compulsory Keyword missing in control file.
no BINKLEYPATH|ADDRESS 2\\f\nOUTPUTDRIVE D:\nBINKLEYPATH ;x\n|8|No 'BINKLEYPATH' keyword|Compulsory Keyword missing in control file.
diagnostics without log|DIAGNOSTICS\nADDRESS 2\\f\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\nLOGFILE ;no\n|3|User requested Diagnostics but with NO log file|Bad or incorrect data in control file.
checks in order|DIAGNOSTICS\nOUTPUTDRIVE 5:\n|8||Compulsory Keyword missing in control file.
unmapped output drive|ADDRESS 2\\f\nOUTPUTDRIVE e:\nBINKLEYPATH Q:\\BT\n|4|Drive E: is not mapped (set HOLDXFER_DRIVE_E)|Bad drive or path on control file keyword.
unmapped Binkley drive|ADDRESS 2\\f\nOUTPUTDRIVE D:\nBINKLEYPATH q:\\BT\nLOGFILE R:\\x.log\n|4|Drive Q: is not mapped (set HOLDXFER_DRIVE_Q)|Bad drive or path on control file keyword.
unmapped log drive|ADDRESS 2\\f\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\nLOGFILE R:\\x.log\n|4|Drive R: is not mapped (set HOLDXFER_DRIVE_R)|Bad drive or path on control file keyword.
emptied LOGFILE|ADDRESS 2\\f\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\nLOGFILE x.log\nLOGFILE ;gone\n|7||Unable to write the log file.
log in a missing directory|ADDRESS 2\\f\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\nLOGFILE nodir/x.log\n|7||Unable to write the log file.
CASES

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
