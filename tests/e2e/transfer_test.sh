# Copying hold flow files: the line rewrite, the text convention, and the
# safety of the copies.
. "$(dirname "$0")/lib.sh"

case_begin "line rewrite and text convention"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo '#C:\\FILES\\A.ZIP\r\n^C:\\FILES\\B.ZIP\n##X\nA#B\n\n#\nplain'
put c/bt/outbound/00010002.hlo ''
put c/bt/outbound/00010003.hlo 'one\r\r\ntwo\n\032#after the end\n'
hx
want_status 0
want_outputs H.2.1.1.0.fidonet H.2.1.2.0.fidonet H.2.1.3.0.fidonet
printf '~C:\\FILES\\A.ZIP\r\n^C:\\FILES\\B.ZIP\r\n~#X\r\nA#B\r\n\r\n~\r\nplain' |
  want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet
want_file d/plume/mailer/outbound_mail/H.2.1.2.0.fidonet </dev/null
printf 'one\r\ntwo\r\n~after the end\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.3.0.fidonet
printf '#C:\\FILES\\A.ZIP\r\n^C:\\FILES\\B.ZIP\n##X\nA#B\n\n#\nplain' |
  want_file c/bt/outbound/00010001.hlo

# A 0x1A ends no list: it is dropped where it stands, as a carriage return
# is, before the line's first byte is looked at, in a copy, a merge into a
# destination from before the run and a move alike; the log echoes the lines
# as handed over. LIST is the flow file, COPY what it becomes, LOGGED the
# "containing" and "already sent" lines, "|" between them (printf escapes
# throughout). A merge goes into a destination holding "old".
while IFS='|' read -r name list copy logged; do
  for mode in copy merge move; do
    case_begin "0x1A $name ($mode)"
    ctl "${BASIC_CTL}LOGFILE hx.log\nDIAGNOSTICS\n"
    put c/bt/outbound/00010001.hlo "$list"
    args=()
    want=$copy
    case $mode in
      merge) printf 'old\r\n' >"$OUT/H.2.1.1.0.fidonet"; want="old\r\n$copy" ;;
      move) args=(--move) ;;
    esac
    hx "${args[@]}"
    want_status 0
    want_stderr </dev/null
    printf '%b' "$want" | want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet
    if [ $mode = move ]; then
      want_no_file c/bt/outbound/00010001.hlo
    else
      printf '%b' "$list" | want_file c/bt/outbound/00010001.hlo
    fi
    sed "s/^$STAMP_RE//" "$T/hx.log" | grep -a -E '^(containing|already sent) ' >"$T/lines"
    printf '%b' "${logged:+$logged|}" | tr '|' '\n' | sed 's/$/\r/' | compare lines "$T/lines"
  done
done <<'CASES'
alone|\032||
at the end, after the last line feed|#a\r\n\032|~a\r\n|containing ~a
a line holding only it is an empty line|a\n\032\r\nb\n|a\r\n\r\nb\r\n|containing a|containing |containing b
mid-line|^C:\\FI\032LES\\A.ZIP\n|^C:\\FILES\\A.ZIP\r\n|containing ^C:\\FILES\\A.ZIP
at the start of a # line|x\n\032#C:\\A.ZIP\n|x\r\n~C:\\A.ZIP\r\n|containing x|containing ~C:\\A.ZIP
at the start of a ~ line: a line sent already|x\n\032~C:\\A.ZIP\ny\n|x\r\ny\r\n|containing x|already sent ~C:\\A.ZIP|containing y
an old list a tosser appended to|^/ftn/00000001.pkt\r\n\032^/ftn/00000002.pkt\n^/ftn/00000003.pkt\n|^/ftn/00000001.pkt\r\n^/ftn/00000002.pkt\r\n^/ftn/00000003.pkt\r\n|containing ^/ftn/00000001.pkt|containing ^/ftn/00000002.pkt|containing ^/ftn/00000003.pkt
CASES

case_begin "a long line is copied whole"
ctl "$BASIC_CTL"
mkdir -p "$T/c/bt/outbound"
{ printf '^'; head -c 382 /dev/zero | tr '\0' 'a'; printf '#'; head -c 99616 /dev/zero | tr '\0' 'b'; printf '\n#next\n'; } >"$T/c/bt/outbound/00010001.hlo"
hx
want_status 0
{ printf '^'; head -c 382 /dev/zero | tr '\0' 'a'; printf '#'; head -c 99616 /dev/zero | tr '\0' 'b'; printf '\r\n~next\r\n'; } |
  want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet

case_begin "the four log lines of one flow file"
ctl "ADDRESS 2\\\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\\\BT\nLOGFILE hx.log\nDIAGNOSTICS\n"
put c/BT/OUTBOUND.002/00A1000F.HLO '#C:\\FILES\\A.ZIP\n'
hx
want_status 0
want_outputs H.2.161.15.0.fidonet
sed -n '12,15p' "$T/hx.log" | sed "s/^$STAMP_RE/<S>/" >"$T/lines"
printf '%s\r\n' '<S>found .HLO for net = 161, node = 15' \
  '<S>fidonet#2:161/15.0 ... copy HLO file' \
  '<S>C:\BT\OUTBOUND.002\00A1000F.HLO to .. Plume outbound D:\plume\mailer\outbound_mail\H.2.161.15.0.fidonet' \
  '<S>containing ~C:\FILES\A.ZIP' | compare lines "$T/lines"

case_begin "a last line without a line feed still ends its log line"
ctl "$BASIC_CTL""LOGFILE hx.log\nDIAGNOSTICS\n"
put c/bt/outbound/00010001.hlo 'a\n#b'
hx
want_status 0
sed -n '15,17p' "$T/hx.log" | sed "s/^$STAMP_RE/<S>/" >"$T/lines"
printf '<S>containing a\r\n<S>containing ~b\r\n<S>\r\n' | compare lines "$T/lines"
printf 'a\r\n~b' | want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet

case_begin "an earlier file is merged, a symbolic link at the destination is replaced"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo 'new\n'
put c/bt/outbound/00010002.hlo 'new\n'
printf 'stale\r\n' >"$OUT/H.2.1.1.0.fidonet"
printf 'precious\n' >"$T/target"
ln -s "$T/target" "$OUT/H.2.1.2.0.fidonet"
hx
want_status 0
{ banner
  printf 'WARNING: D:\\plume\\mailer\\outbound_mail\\H.2.1.1.0.fidonet existed before this run; merged\n'
  completion; } | want_stdout
printf 'stale\r\nnew\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet
[ -L "$OUT/H.2.1.2.0.fidonet" ] && fail "the link is still there"
printf 'new\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.2.0.fidonet
printf 'precious\n' | want_file target

case_begin "two sources for one destination keep both lists"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo '#first\nno line feed'
put c/bt/outbound/00010001x.hlo '#second\n'
put c/bt/outbound.002/00010001.hlo '^third\n'
hx
want_status 0
want_outputs H.2.1.1.0.fidonet
printf '~first\r\nno line feed\r\n~second\r\n^third\r\n' |
  want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet
{ banner
  printf 'WARNING: C:\\BT\\outbound\\00010001x.hlo also maps to D:\\plume\\mailer\\outbound_mail\\H.2.1.1.0.fidonet; appended\n'
  printf 'WARNING: C:\\BT\\outbound.002\\00010001.hlo also maps to D:\\plume\\mailer\\outbound_mail\\H.2.1.1.0.fidonet; appended\n'
  completion; } | want_stdout

case_begin "missing output directory"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo 'x\n'
rm -r "$T/d/plume"
hx
want_status 6
printf 'Error opening D:\\plume\\mailer\\outbound_mail\\H.2.1.1.0.fidonet for writing\n  %s: No such file or directory\nUnable to write the output files.\n' \
  "$OUT/H.2.1.1.0.fidonet" | want_stderr
{ banner; completion; } | want_stdout
[ -z "$(find "$T/d" -type f)" ] || fail "a file was written"

case_begin "a source that cannot be opened"
ctl "$BASIC_CTL"
put c/bt/outbound/00010002.hlo 'ok\n'
ln -s "$T/nowhere" "$T/c/bt/outbound/00010001.hlo"
hx
want_status 5
printf 'Error opening C:\\BT\\outbound\\00010001.hlo for reading\n  %s: No such file or directory\nUnable to read the input files.\n' \
  "$T/c/bt/outbound/00010001.hlo" | want_stderr
want_outputs H.2.1.2.0.fidonet

case_begin "disk full while writing a copy"
ctl "$BASIC_CTL"
mkdir -p "$T/c/bt/outbound"
head -c 300000 /dev/zero | tr '\0' 'a' >"$T/c/bt/outbound/00010001.hlo"
put c/bt/outbound/00010002.hlo 'small\n'
LIMITS="trap '' XFSZ; ulimit -f 200"
hx
want_status 6
printf 'Error writing D:\\plume\\mailer\\outbound_mail\\H.2.1.1.0.fidonet\n  %s: File too large\nUnable to write the output files.\n' \
  "$OUT/H.2.1.1.0.fidonet" | want_stderr
want_outputs H.2.1.2.0.fidonet

finish
