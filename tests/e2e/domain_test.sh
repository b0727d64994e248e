# Domain outbounds: directories of a five-dimensional tree named after a
# further domain of the table.
. "$(dirname "$0")/lib.sh"

TABLE='ADDRESS 2\\fidonet\nAKA 1\\fidonet\nAKA 10\\othernet\nAKA 11\\othernet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n'

case_begin "a five-dimensional tree"
ctl "${TABLE}LOGFILE hx.log\nDIAGNOSTICS\n"
put c/bt/outbound/00640002.hlo 'f2\n'
put c/bt/outbound.001/00640002.hlo 'f1\n'
put c/bt/othernet/00640002.hlo '#o10\n'
put c/bt/othernet/00640003.pnt/00000007.hlo 'o10 point\n'
put c/bt/othernet.00a/00640004.hlo 'o10 ext\n'
put c/bt/othernet.00b/00c80005.hlo 'o11\n'
put c/bt/OtherNet.00c/00010001.hlo 'o12\n'
put c/bt/othernet.old/00010001.hlo 'skipped\n'
put c/bt/fidonet/00050005.hlo 'primary domain name\n'
hx
want_status 0
want_outputs H.1.100.2.0.fidonet H.10.100.2.0.othernet H.10.100.3.7.othernet H.10.100.4.0.othernet H.11.200.5.0.othernet H.12.1.1.0.othernet H.2.100.2.0.fidonet H.2.5.5.0.fidonet
{ banner; completion; } | want_stdout
printf '~o10\r\n' | want_file d/plume/mailer/outbound_mail/H.10.100.2.0.othernet
grep -q 'Fudging' "$T/hx.log" && fail "a fallback warning was given"
for line in 'domain outbound C:\BT\othernet is othernet zone 10' \
  'domain outbound C:\BT\othernet.00a is othernet zone 10' \
  'domain outbound C:\BT\othernet.00b is othernet zone 11' \
  'domain outbound C:\BT\OtherNet.00c is othernet zone 12'; do
  grep -qF "$line" "$T/hx.log" || fail "no log line: $line"
done
[ "$(grep -c 'domain outbound' "$T/hx.log")" = 4 ] || fail "domain outbound logged too often"

case_begin "a tree in the original layout converts as before"
ctl "${TABLE}LOGFILE hx.log\nDIAGNOSTICS\n"
put c/BT/OUTBOUND/00640002.HLO 'a\n'
put c/BT/OUTBOUND.001/00640002.HLO 'b\n'
put c/BT/OUTBOUND.00A/00640002.HLO 'c\n'
put c/BT/OUTBOUND.00C/00640002.HLO 'd\n'
hx
want_status 0
want_outputs H.1.100.2.0.fidonet H.10.100.2.0.othernet H.12.100.2.0.fidonet H.2.100.2.0.fidonet
sed "s/^$STAMP_RE/<S>/" "$T/hx.log" | grep -c 'WARNING: Fudging default domain for 12:100' | grep -qx 1 ||
  fail "no fallback warning for zone 12"
grep -q 'domain outbound' "$T/hx.log" && fail "an ordinary outbound was taken for a domain's"
{ banner; completion; } | want_stdout

finish
