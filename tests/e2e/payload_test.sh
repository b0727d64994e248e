# Lists name the files they send where those stand, often in the old
# outbound itself: a run that hands over lists naming files under
# BINKLEYPATH says how many, once, after every message of the copies.
. "$(dirname "$0")/lib.sh"

P='D:\plume\mailer\outbound_mail'
# drive_warning COUNT TEXT: the warning of lists naming files by a drive
# letter, which a run gives right before the payload warning.
drive_warning() {
  printf 'WARNING: %s hold flow lists name files by a drive letter that no TRANSLATE line maps, such as %s\n' "$1" "$2"
}
# payload COUNT ROOT: the warning as a run prints it.
payload() {
  printf 'WARNING: %s hold flow lists name files under %s; leave those files in place until the other mailer has sent them\n' "$1" "$2"
}

# Each row: a name, BINKLEYPATH as the control file writes it (%T stands
# for the case's directory), the lists (name=text, printf escapes, several
# separated by "|"), the count the warning gives (0: no warning), and the
# lists naming a drive no TRANSLATE line maps with the first such file text
# ("count:text", 0: no such warning).
rows=(
  'a drive path|C:\BT|00010001=^C:\\BT\\OUTBOUND\\7F3E0001.PKT\n#C:\\FILES\\A.ZIP\n|00010002=#C:\\BT\\OUTBOUND\\00010002.TIC\r\n|00010003=^C:\\FILES\\B.ZIP\n|2|3:C:\BT\OUTBOUND\7F3E0001.PKT'
  'a host path|%T/c/bt|00010001=^%T/c/bt/outbound/7f3e0001.pkt\n|00010002=/srv/files/a.zip\n|1|0'
  'mixed case, both separators, a trailing separator|c:/Bt\|00010001=@C:\\bT/outbound\\x.pkt|00010002=-c:/BT/OUTBOUND/Y.PKT\n|00010003=!C:\\bt\\\n|3|3:C:\bT/outbound\x.pkt'
  'a host path in another case and with backslashes|%T/c/bt|00010001=^%U\\c\\BT\\outbound\\x.pkt\n|1|0'
  'no line names a file under the root|C:\BT|00010001=#C:\\BTX\\A.ZIP\n|00010002=##C:\\BT\\X.PKT\n C:\\BT\\Y.PKT\nC:\\BT\n|00010003=$C:\\BT\\Z.PKT\n|00010004=~C:\\BT\\SENT.PKT\n|0|2:C:\BTX\A.ZIP'
)

for row in "${rows[@]}"; do
  IFS='|' read -r -a field <<<"$row"
  case_begin "${field[0]}"
  n=${#field[@]}
  root=${field[1]//%T/$T}
  want=${field[$((n - 2))]}
  drives=${field[$((n - 1))]}
  # ctl takes printf escapes: the root's backslashes are doubled.
  ctl "ADDRESS 2\\\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH ${root//\\/\\\\}\n"
  upper=$(printf '%s' "$T" | tr 'a-z/' 'A-Z\\')
  for ((k = 2; k < n - 2; k++)); do
    text=${field[$k]#*=}
    text=${text//%T/$T}
    put "c/bt/outbound/${field[$k]%%=*}.hlo" "${text//%U/${upper//\\/\\\\}}"
  done
  src_mark
  hx
  want_status 0
  { banner
    [ "$drives" != 0 ] && drive_warning "${drives%%:*}" "${drives#*:}"
    [ "$want" != 0 ] && payload "$want" "$root"
    completion; } | want_stdout
  want_stderr </dev/null
  want_src_same
  # The dry run hands nothing over and gives no such warning.
  hx --dry-run
  want_status 0
  grep -q 'hold flow lists name files' "$T/stdout" && fail "the dry run warned"
done

case_begin "after the messages of the copies; lists not handed over do not count"
ctl "$BASIC_CTL"
line='^C:\\BT\\OUTBOUND\\7F3E0001.PKT\n'
put c/bt/outbound/00010001.hlo "$line"
put c/bt/outbound/00010001x.hlo "x\n$line"
put c/bt/outbound/00010002.hlo "$line"
put c/bt/outbound/00010003.hlo "$line"
put c/bt/outbound/00010003.bsy '2345\n'
touch -d @1772874300 "$T/c/bt/outbound/00010003.bsy"
put c/bt/outbound/00010004.hut 'packet\n'
# A destination that holds the line already (no line added, so no word
# of a merge): its list still counts.
printf '^C:\\BT\\OUTBOUND\\7F3E0001.PKT\r\n' >"$OUT/H.2.1.2.0.fidonet"
# Standard error into standard output, to show the order of all of it.
hx_merged
want_status 75
{ banner
  printf 'WARNING: C:\\BT\\outbound\\00010001x.hlo also maps to %s\\H.2.1.1.0.fidonet; appended\n' "$P"
  printf 'Node busy, not copied: C:\\BT\\outbound\\00010003.hlo\n'
  printf '  %s/c/bt/outbound/00010003.bsy: busy since 2026-03-07 09:05\n' "$T"
  # The count of what stays behind, then the drive letters, come right
  # before it.
  printf 'WARNING: 1 hold netmail packets (.HUT) are not handed over; a dry run lists them\n'
  drive_warning 3 'C:\BT\OUTBOUND\7F3E0001.PKT'
  payload 3 'C:\BT'
  completion
  printf 'Some nodes are busy; run again later.\n'; } | want_stdout

case_begin "with DIAGNOSTICS the warning is logged before the footer"
ctl "${BASIC_CTL}LOGFILE hx.log\nDIAGNOSTICS\n"
put c/bt/outbound/00010001.hlo '^C:\\BT\\OUTBOUND\\7F3E0001.PKT\n'
hx
want_status 0
{ banner; completion; } | want_stdout
tail -n 8 "$T/hx.log" | sed "s/^$STAMP_RE/<S>/" >"$T/log.tail"
{ printf '<S>containing ^C:\\BT\\OUTBOUND\\7F3E0001.PKT\r\n'
  printf '<S>'; drive_warning 1 'C:\BT\OUTBOUND\7F3E0001.PKT' | sed 's/$/\r/'
  printf '<S>'; payload 1 'C:\BT' | sed 's/$/\r/'
  log_footer; } | compare log.tail "$T/log.tail"

finish
