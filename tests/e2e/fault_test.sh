# Faults of the disk, the permissions and the memory: every run ends with a
# clear message and a true status, and no flow file is lost or half-written.
. "$(dirname "$0")/lib.sh"

OUTNAME='D:\\plume\\mailer\\outbound_mail'

case_begin "a source that may not be read and an output directory that may not be written"
if [ "$(id -u)" != 0 ]; then
  echo "skipped: needs root to run the binary as nobody"
else
  ctl "$BASIC_CTL"
  put c/bt/outbound/00010001.hlo 'secret\n'
  put c/bt/outbound/00010002.hlo 'open\n'
  chmod 000 "$T/c/bt/outbound/00010001.hlo"
  chmod 777 "$OUT"
  PREFIX=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  hx
  want_status 5
  printf '%s\n' 'Error opening C:\BT\outbound\00010001.hlo for reading' \
    "  $T/c/bt/outbound/00010001.hlo: Permission denied" 'Unable to read the input files.' |
    want_stderr
  want_outputs H.2.1.2.0.fidonet
  rm -f "$OUT"/*
  chmod 755 "$OUT"
  chmod 644 "$T/c/bt/outbound/00010001.hlo"
  hx
  want_status 6
  printf "Error opening $OUTNAME\\\\H.2.1.1.0.fidonet for writing\n  %s: Permission denied\nError opening $OUTNAME\\\\H.2.1.2.0.fidonet for writing\n  %s: Permission denied\nUnable to write the output files.\n" \
    "$OUT/H.2.1.1.0.fidonet" "$OUT/H.2.1.2.0.fidonet" | want_stderr
  { banner; completion; } | want_stdout
  want_outputs
fi

case_begin "disk full on the second copy of a name keeps the first"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo '#first\n'
mkdir -p "$T/c/bt/outbound.002"
head -c 300000 /dev/zero | tr '\0' 'a' >"$T/c/bt/outbound.002/00010001.hlo"
LIMITS="trap '' XFSZ; ulimit -f 200"
hx
want_status 6
printf "Error writing $OUTNAME\\\\H.2.1.1.0.fidonet\n  %s: File too large\nUnable to write the output files.\n" \
  "$OUT/H.2.1.1.0.fidonet" | want_stderr
printf '~first\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet

case_begin "the log cannot be written to its end"
ctl "${BASIC_CTL}LOGFILE hx.log\nDIAGNOSTICS\n"
for i in 1 2 3 4 5 6 7 8 9; do put "c/bt/outbound/0001000$i.hlo" 'a\n'; done
LIMITS="trap '' XFSZ; ulimit -f 2"
hx
want_status 7
printf 'Error writing hx.log\n  hx.log: File too large\nUnable to write the log file.\n' | want_stderr
[ "$(ls "$OUT" | wc -l)" = 9 ] || fail "the copies were not all made"

case_begin "memory exhausted during the walk"
if [ -n "$SANITIZED" ]; then
  echo "skipped under the sanitizers"
else
  ctl "${BASIC_CTL}LOGFILE hx.log\n"
  mkdir -p "$T/c/bt/outbound"
  long=$(head -c 200 /dev/zero | tr '\0' 'n')
  (cd "$T/c/bt/outbound" && seq 1 100000 | sed "s/^/$long/" | xargs touch)
  LIMITS="ulimit -v 12000"
  hx
  want_status 255
  banner | want_stdout
  printf 'malloc() failure :-(\n' | want_stderr
  printf '\r\n<S>HOLDXFER (v1.01)\r\n<S>%s\r\n' "$NOTICE" | want_log hx.log
  rm -rf "$T/c/bt"
fi

case_begin "a control file of megabytes with very long lines"
{ i=0
  while [ $i -lt 3 ]; do
    printf ';'; head -c 1000000 /dev/zero | tr '\0' 'c'; printf '\n'
    i=$((i + 1))
  done
  printf "$BASIC_CTL"
  printf 'AKA 5:5\\'; head -c 1000000 /dev/zero | tr '\0' 'd'; printf '\n'
  printf 'x'; head -c 1000000 /dev/zero | tr '\0' ' '; printf 'AKA 9\\bad:domain\n'
} >"$T/HOLDXFER.CTL"
put c/bt/outbound/00010001.hlo 'a\n'
hx
want_status 0
want_outputs H.2.1.1.0.fidonet

case_begin "a flow file of hundreds of megabytes is streamed"
ctl "$BASIC_CTL"
mkdir -p "$T/c/bt/outbound"
# 230 MB of lines and a 50 MB line, each copied; less where the disk is small.
lines=10000000
long=50000000
if [ "$(df -Pk "$T" | awk 'NR == 2 { print $4 }')" -lt 1500000 ]; then
  echo "little disk space: using 23 MB and 5 MB flow files"
  lines=1000000
  long=5000000
fi
yes '#C:\FILES\SOMEFILE.ZIP' | head -n $lines >"$T/c/bt/outbound/00010001.hlo"
{ printf '#'; head -c $long /dev/zero | tr '\0' 'a'; } >"$T/c/bt/outbound/00010002.hlo"
[ -z "$SANITIZED" ] && LIMITS="ulimit -v 60000"
hx
want_status 0
got=$(sha256sum <"$OUT/H.2.1.1.0.fidonet")
want=$(yes '~C:\FILES\SOMEFILE.ZIP'"$(printf '\r')" | head -n $lines | sha256sum)
[ "$got" = "$want" ] || fail "the large copy differs"
got=$(sha256sum <"$OUT/H.2.1.2.0.fidonet")
want=$( { printf '~'; head -c $long /dev/zero | tr '\0' 'a'; } | sha256sum)
[ "$got" = "$want" ] || fail "the long line differs"
rm -rf "$T/c/bt" "$OUT"/*

case_begin "two runs give the same bytes and leave the sources as they were"
ctl "${BASIC_CTL}AKA 1:105\\\\altnet\n"
cp -r "$(dirname "$0")/../../examples/demo/BT" "$T/c/BT"
before=$(cd "$T/c" && find . -type f -exec sha256sum {} + | sort)
hx
want_status 0
first=$(cd "$OUT" && sha256sum ./* | sort)
rm -f "$OUT"/*
hx
want_status 0
second=$(cd "$OUT" && sha256sum ./* | sort)
after=$(cd "$T/c" && find . -type f -exec sha256sum {} + | sort)
[ -n "$first" ] && [ "$first" = "$second" ] || fail "the two runs differ"
[ "$before" = "$after" ] || fail "a source changed"

finish
