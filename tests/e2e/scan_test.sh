# The walk of the Binkley tree: zones, nets, nodes, points and domains.
. "$(dirname "$0")/lib.sh"

DIAG_CTL='LOGFILE hx.log\nDIAGNOSTICS\n'
# The log without header, dump and footer (an empty stamped line, the
# completion, the summary, the exit status, an empty line): the walk's own
# lines.
walk_log() {
  sed "s/^$STAMP_RE/<S>/" "$T/hx.log" | sed -n '/^<S>Now check/,$p' | sed '1,6d' | head -n -5
}

case_begin "zones from the directories' own extensions"
ctl "ADDRESS 2\\\\fidonet\nAKA 162\\\\z162\nAKA 3\\\\z3\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\\\BT\n"
for d in OUTBOUND OUTBOUND.002 OUTBOUND.0A2 anyname OUTBOUND.003 OUTBOUND.1 OUTBOUND.OLD OUTBOUND.BAK OUTBOUND.0AZ OUTBOUND.0002 .hidden.003; do
  put "c/BT/$d/00010001.HLO" "$d\n"
done
put c/BT/00020002.HLO 'plain file at the root\n'
hx
want_status 5
printf '%s\n' 'BINKLEYPATH C:\BT is itself an outbound directory; name the directory above it' \
  'Unable to read the input files.' | want_stderr
want_outputs H.162.1.1.0.z162 H.2.1.1.0.fidonet H.3.1.1.0.z3
# A directory named after no domain is not handed over from.
printf 'OUTBOUND\r\nOUTBOUND.002\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet
{ banner
  printf 'WARNING: C:\\BT\\anyname is not handed over: its domain is not known; name it in an AKA line\n'
  printf 'WARNING: C:\\BT\\OUTBOUND.0002 is not an outbound; passed over\n'
  printf 'WARNING: C:\\BT\\OUTBOUND.002\\00010001.HLO also maps to D:\\plume\\mailer\\outbound_mail\\H.2.1.1.0.fidonet; appended\n'
  for d in 0AZ 1 BAK OLD; do printf 'WARNING: C:\\BT\\OUTBOUND.%s is not an outbound; passed over\n' $d; done
  completion; } | want_stdout

case_begin "a dot higher up the path does not hide the primary outbound"
ctl "ADDRESS 2\\\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\\\BT.OS2\n"
put c/BT.OS2/OUTBOUND/00A1000F.HLO 'a\n'
put c/BT.OS2/OUTBOUND.003/00A1000F.HLO 'b\n'
hx
want_status 0
want_outputs H.2.161.15.0.fidonet H.3.161.15.0.fidonet

case_begin "fallback domain: warning on the console without diagnostics"
ctl "ADDRESS 1\\\\alpha\nAKA 3:5\\\\beta\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\\\BT\n"
put c/BT/OUTBOUND.002/00A1000F.HLO 'a\n'
put c/BT/OUTBOUND.003/00050001.HLO 'b\n'
hx
want_status 0
want_outputs H.2.161.15.0.alpha H.3.5.1.0.beta
{ banner; printf 'WARNING: Fudging default domain for 2:161\n'; completion; } | want_stdout

case_begin "fallback domain in the log with diagnostics, once per point directory"
ctl "ADDRESS 1\\\\alpha\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\\\BT\n$DIAG_CTL"
put c/BT/OUTBOUND.002/00A1000F.PNT/0000000A.HLO 'a\n'
put c/BT/OUTBOUND.002/00A1000F.PNT/0000000b.hlo 'b\n'
put c/BT/OUTBOUND.002/00A1000F.PNT/FFFFFFFF.HLO 'c\n'
put c/BT/OUTBOUND.002/00A1000F.PNT/80000000.HLO 'd\n'
put c/BT/OUTBOUND.002/00A1000F.PNT/0000000C.HLO/x 'a directory\n'
put c/BT/OUTBOUND.002/00A1000F.PNT/0000000D.PNT 'a file\n'
hx
want_status 0
{ banner; completion; } | want_stdout
want_outputs H.2.161.15.-1.alpha H.2.161.15.-2147483648.alpha H.2.161.15.10.alpha H.2.161.15.11.alpha
walk_log >"$T/walk"
P='D:\plume\mailer\outbound_mail'
S='C:\BT\OUTBOUND.002\00A1000F.PNT'
printf '%s\r\n' '<S>found .PNT for net = 161, node = 15' \
  '<S>WARNING: Fudging default domain for 2:161' \
  "<S>alpha#2:161/15.? .. processing PNT directory $S" \
  '<S>found .HLO for net = 161, node = 15, point = 10' \
  '<S>alpha#2:161/15.10 ... copy HLO file' \
  "<S>$S\\0000000A.HLO to .. Plume outbound $P\\H.2.161.15.10.alpha" \
  '<S>containing a' \
  '<S>found .HLO for net = 161, node = 15, point = 11' \
  '<S>alpha#2:161/15.11 ... copy HLO file' \
  "<S>$S\\0000000b.hlo to .. Plume outbound $P\\H.2.161.15.11.alpha" \
  '<S>containing b' \
  '<S>found .HLO for net = 161, node = 15, point = -2147483648' \
  '<S>alpha#2:161/15.-2147483648 ... copy HLO file' \
  "<S>$S\\80000000.HLO to .. Plume outbound $P\\H.2.161.15.-2147483648.alpha" \
  '<S>containing d' \
  '<S>found .HLO for net = 161, node = 15, point = -1' \
  '<S>alpha#2:161/15.-1 ... copy HLO file' \
  "<S>$S\\FFFFFFFF.HLO to .. Plume outbound $P\\H.2.161.15.-1.alpha" \
  '<S>containing c' | compare walk "$T/walk"

case_begin "a Binkley root ending in a backslash"
ctl "ADDRESS 2\\\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\\\BT\\\\\n$DIAG_CTL"
put c/BT/OUTBOUND/00010001.HLO 'a\n'
hx
want_status 0
grep -q 'C:\\BT\\\\OUTBOUND\\00010001.HLO to ' "$T/hx.log" || fail "two backslashes not shown"

case_begin "names that only look like flow files, and hidden directories"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.HLO/x 'a directory\n'
put c/bt/outbound/00010002.PNT 'a file\n'
put c/bt/outbound/0001000G.HLO 'no hex\n'
put c/bt/outbound/0001.HLO 'short\n'
put c/bt/outbound/00010003.OUT 'crash mail\n'
put c/bt/outbound/.00010004.PNT/00000001.HLO 'hidden\n'
put c/bt/.outbound/00010005.HLO 'hidden\n'
put c/bt/outbound/00010006.PNT/.hidden/00000001.HLO 'too deep\n'
put c/bt/outbound/00010007.PNT/sub.pnt/00000001.HLO 'too deep\n'
put c/bt/outbound/00010008Z.hlo 'extra characters\n'
hx
want_status 0
want_outputs H.2.1.8.0.fidonet
{ banner; completion; } | want_stdout

case_begin "a lower-case tree converts like an upper-case one"
ctl "ADDRESS 2\\\\fidonet\nOUTPUTDRIVE d:\nBINKLEYPATH c:\\\\Bt\n"
put c/bt/outbound.002/00a1000f.hlo 'a\n'
put c/bt/outbound.002/00a1000f.pnt/0000000a.hlo 'b\n'
put c/bt/outbound/00a1000f.hlo 'c\n'
hx
want_status 0
want_outputs H.2.161.15.0.fidonet H.2.161.15.10.fidonet

case_begin "native paths without drives"
ctl "ADDRESS 2\\\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH $T/c/bt\nLOGFILE $T/log/hx.log\n"
mkdir -p "$T/log"
put c/bt/outbound/00010001.hlo 'a\n'
hx
want_status 0
want_outputs H.2.1.1.0.fidonet
[ -s "$T/log/hx.log" ] || fail "no log"

case_begin "a Binkley root that does not exist"
ctl "$BASIC_CTL"
hx
want_status 5
{ banner; completion; } | want_stdout
printf 'Error reading C:\\BT\n  %s: No such file or directory\nUnable to read the input files.\n' \
  "$T/c/BT" | want_stderr

case_begin "a file where the root should be, and a link loop"
ctl "$BASIC_CTL"
put c/bt 'not a directory\n'
hx
want_status 5
printf 'Error reading C:\\BT\n  %s: Not a directory\nUnable to read the input files.\n' "$T/c/bt" |
  want_stderr
rm "$T/c/bt"
put c/bt/outbound/00010001.hlo 'a\n'
ln -s ../outbound "$T/c/bt/outbound/00010002.pnt"
ln -s loop "$T/c/bt/outbound/loop"
ln -s . "$T/c/bt/self"
hx
want_status 0
want_outputs H.2.1.1.0.fidonet H.2.1.2.65537.fidonet
want_stderr </dev/null

case_begin "failures on both sides: the rest is copied, the status tells"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo 'a\n'
ln -s "$T/nowhere" "$T/c/bt/outbound/00010002.hlo"
put c/bt/outbound/00010003.hlo 'c\n'
hx
want_status 5
want_outputs H.2.1.1.0.fidonet H.2.1.3.0.fidonet
{ banner; completion; } | want_stdout
rm "$OUT"/*
hx_merged
{ banner
  printf 'Error opening C:\\BT\\outbound\\00010002.hlo for reading\n'
  printf '  %s: No such file or directory\n' "$T/c/bt/outbound/00010002.hlo"
  completion
  printf 'Unable to read the input files.\n'; } | want_stdout

finish
