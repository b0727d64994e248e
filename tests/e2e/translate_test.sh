# TRANSLATE on the built binary: the lists handed over name files this
# host can open, and a run says how many lists name a drive no TRANSLATE
# line maps and how many name files that do not exist, after every message
# of the copies and right before the payload warning.
. "$(dirname "$0")/lib.sh"

drive_warning() {
  printf 'WARNING: %s hold flow lists name files by a drive letter that no TRANSLATE line maps, such as %s\n' "$1" "$2"
}
missing_warning() {
  printf 'WARNING: %s hold flow lists name files that do not exist, such as %s\n' "$1" "$2"
}
payload() {
  printf 'WARNING: %s hold flow lists name files under %s; leave those files in place until the other mailer has sent them\n' "$1" "$2"
}

# An OS/2 system's lists, BINKLEYPATH made native: the files stand on this
# host, in other letter case than the lists write.
os2_tree() {
  put c/bt/outbound/00010001.pkt 'packet\n'
  put srv/Files/Sub/a.zip 'zip\n'
  ln -s "$T/srv/Files/none" "$T/srv/Files/dangling.zip"
  put c/bt/outbound/00010001.hlo '^C:\\BT\\OUTBOUND\\00010001.PKT\n#C:\\FILES\\SUB\\A.ZIP\n'
  put c/bt/outbound/00010002.hlo '#D:\\NODELIST\\NODELIST.Z52\r\n'
  put c/bt/outbound/00010003.hlo '^C:\\FILES\\GONE.ZIP\n'
  put c/bt/outbound/00010004.hlo 'c:/files/Dangling.Zip'
}
# ctl_of LINES: the control file for the native BINKLEYPATH, then LINES.
ctl_of() {
  ctl "ADDRESS 2\\\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH $T/c/bt\n$1"
}
TRANSLATES='TRANSLATE C:\\BT %T/c/bt\ntranslate c:\\files %T/srv/Files ; the files area\n'

case_begin "a copy: both warnings in their order, after the busy node, before the payload warning"
os2_tree
put c/bt/outbound/00010005.hlo 'C:\\FILES\\SUB\\A.ZIP\n'
put c/bt/outbound/00010005.bsy '2345\n'
touch -d @1772874300 "$T/c/bt/outbound/00010005.bsy"
ctl_of "${TRANSLATES//%T/$T}"
src_mark
hx_merged
want_status 75
SUMMARY='4 of 5 hold flow files handed over (4 new, 0 merged, 0 already there)'
{ banner
  printf 'Node busy, not copied: %s/c/bt/outbound/00010005.hlo\n' "$T"
  printf '  %s/c/bt/outbound/00010005.bsy: busy since 2026-03-07 09:05\n' "$T"
  drive_warning 1 'D:\NODELIST\NODELIST.Z52'
  missing_warning 2 "$T/srv/Files/GONE.ZIP"
  payload 1 "$T/c/bt"
  completion
  printf 'Some nodes are busy; run again later.\n'; } | want_stdout
printf '^%s/c/bt/outbound/00010001.pkt\r\n~%s/srv/Files/Sub/a.zip\r\n' "$T" "$T" |
  want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet
printf '~D:\\NODELIST\\NODELIST.Z52\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.2.0.fidonet
printf '^%s/srv/Files/GONE.ZIP\r\n' "$T" | want_file d/plume/mailer/outbound_mail/H.2.1.3.0.fidonet
printf '%s/srv/Files/dangling.zip' "$T" | want_file d/plume/mailer/outbound_mail/H.2.1.4.0.fidonet
want_src_same
# A second run finds every list there already: they count as handed over.
rm "$T/c/bt/outbound/00010005.bsy"
hx
want_status 0
SUMMARY='5 of 5 hold flow files handed over (1 new, 0 merged, 4 already there)'
{ banner
  drive_warning 1 'D:\NODELIST\NODELIST.Z52'
  missing_warning 2 "$T/srv/Files/GONE.ZIP"
  payload 1 "$T/c/bt"
  completion; } | want_stdout
# The dry run translates nothing and says nothing of it.
hx --dry-run
want_status 0
grep -q 'hold flow lists name files' "$T/stdout" && fail "the dry run warned"
grep -q "$T/srv" "$T/stdout" && fail "the dry run showed a translated path"

case_begin "without TRANSLATE lines the drive letters are warned of, the payload warning is not given"
os2_tree
ctl_of ''
hx
want_status 0
SUMMARY='4 of 4 hold flow files handed over (4 new, 0 merged, 0 already there)'
{ banner; drive_warning 4 'C:\BT\OUTBOUND\00010001.PKT'; completion; } | want_stdout
printf '^C:\\BT\\OUTBOUND\\00010001.PKT\r\n~C:\\FILES\\SUB\\A.ZIP\r\n' |
  want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet

case_begin "a move with DIAGNOSTICS: the warnings after the moved lines, the dump's lines first"
os2_tree
ctl_of "${TRANSLATES//%T/$T}LOGFILE hx.log\nDIAGNOSTICS\n"
hx --move
want_status 0
SUMMARY='4 of 4 hold flow files moved (4 new, 0 merged, 0 already there)'
{ banner; completion; } | want_stdout
sed "s/^$STAMP_RE/<S>/" "$T/hx.log" | tr -d '\r' |
  grep -E '^<S>(translate |moved |containing |WARNING: )' >"$T/picked"
{ printf '<S>translate C:\\BT to %s/c/bt\n' "$T"
  printf '<S>translate c:\\files to %s/srv/Files\n' "$T"
  printf '<S>containing ^%s/c/bt/outbound/00010001.pkt\n' "$T"
  printf '<S>containing ~%s/srv/Files/Sub/a.zip\n' "$T"
  printf '<S>containing ~D:\\NODELIST\\NODELIST.Z52\n'
  printf '<S>containing ^%s/srv/Files/GONE.ZIP\n' "$T"
  printf '<S>containing %s/srv/Files/dangling.zip\n' "$T"
  for n in 1 2 3 4; do printf '<S>moved %s/c/bt/outbound/0001000%s.hlo\n' "$T" "$n"; done
  printf '<S>'; drive_warning 1 'D:\NODELIST\NODELIST.Z52'
  printf '<S>'; missing_warning 2 "$T/srv/Files/GONE.ZIP"
  printf '<S>'; payload 1 "$T/c/bt"; } | compare picked "$T/picked"
[ -e "$T/c/bt/outbound/00010001.hlo" ] && fail "the list was not moved"
[ -e "$T/c/bt/outbound/00010001.pkt" ] || fail "the file the list names was removed"

# The old mailer's primary outbound is C:\BT\MAIL: a directory of links
# named as outbounds stands for its tree, and the lists are translated into
# that directory, so that the payload warning still counts them.
for option in '' --move; do
  case_begin "a primary outbound of another name, through a directory of links ${option:-(copy)}"
  put c/BT/MAIL/00010001.hlo '^C:\\BT\\MAIL\\00010001.PKT\n'
  put c/BT/MAIL/00010001.pkt 'packet\n'
  put c/BT/MAIL.001/00050001.hlo '^C:\\BT\\MAIL.001\\00050001.PKT\n#C:\\BT\\MAIL.001\\DOCS\\\\README.TXT\n'
  put c/BT/MAIL.001/00050001.pkt 'packet\n'
  put c/BT/MAIL.001/docs/readme.txt 'text\n'
  mkdir -p "$T/links"
  ln -s "$T/c/BT/MAIL" "$T/links/OUTBOUND"
  ln -s "$T/c/BT/MAIL.001" "$T/links/OUTBOUND.001"
  ctl "ADDRESS 2\\\\fidonet\nAKA 1\\\\altnet\nOUTPUTDRIVE D:\nBINKLEYPATH $T/links\nTRANSLATE C:\\\\BT\\\\MAIL $T/links/OUTBOUND\nTRANSLATE C:\\\\BT\\\\MAIL.001 $T/links/OUTBOUND.001\n"
  hx $option
  want_status 0
  { banner; payload 2 "$T/links"; completion; } | want_stdout
  want_stderr </dev/null
  printf '^%s/links/OUTBOUND/00010001.pkt\r\n' "$T" |
    want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet
  printf '^%s/links/OUTBOUND.001/00050001.pkt\r\n~%s/links/OUTBOUND.001/docs//readme.txt\r\n' "$T" "$T" |
    want_file d/plume/mailer/outbound_mail/H.1.5.1.0.altnet
done

# A BINKLEYPATH relative to the directory the run starts in stands for
# that directory's absolute path: lists translated under it are counted.
for root in c/bt ./c//bt/; do
  case_begin "the payload warning counts translated paths under a relative BINKLEYPATH $root"
  put c/bt/outbound/00010001.pkt 'packet\n'
  put c/bt/outbound/00010001.hlo '^C:\\BT\\OUTBOUND\\00010001.PKT\n'
  ctl "ADDRESS 2\\\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH $root\nTRANSLATE C:\\\\BT $T/c/bt\n"
  hx
  want_status 0
  { banner; payload 1 "$root"; completion; } | want_stdout
  printf '^%s/c/bt/outbound/00010001.pkt\r\n' "$T" |
    want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet
done

case_begin "a TRANSLATE line without its to"
ctl "${BASIC_CTL}TRANSLATE C:\\\\BT ; to come\n"
hx
want_status 3
usage_text 'Invalid param in TRANSLATE keyword:- C:\BT ; to come' \
  'Bad or incorrect data in control file.' | want_stdout

finish
