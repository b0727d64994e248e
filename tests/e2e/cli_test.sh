# Help, version, and the status line on a terminal.
. "$(dirname "$0")/lib.sh"

for arg in --help -h '-?' '/?'; do
  case_begin "help with $arg"
  hx "$arg"
  want_status 0
  { banner; help_text; } | want_stdout
  want_stderr </dev/null
done

case_begin "version"
hx --version
want_status 0
printf 'HOLDXFER (v1.01) %s\n' "$NOTICE" | want_stdout

case_begin "help with more arguments is still too many"
hx --help x
want_status 1

case_begin "status line on a terminal, none on a pipe"
ctl "${BASIC_CTL}AKA 3\\\\z3\n"
put c/bt/outbound/00010001.hlo 'a\n'
put c/bt/outbound.003/00010001.hlo 'b\n'
hx
want_status 0
SUMMARY='2 of 2 hold flow files handed over (2 new, 0 merged, 0 already there)'
{ banner; completion; } | want_stdout
TTY=1
hx
want_status 0
# The terminal turns each line feed into CR LF.
tr -d '\r' <"$T/stdout" >"$T/tty"
grep -q '0 of 2 hold files copied, C:\\BT\\outbound' "$T/tty" || fail "no status line"
awk -v RS='\r' '/copied/ && length($0) > 59 { bad = 1 } END { exit bad }' "$T/stdout" ||
  fail "a status line is longer than 59 columns"
# The second run finds every line in place.
printf '%60s\rOperation complete. Thank you for using HOLDXFER.\r\n%s\r\n\r\n' ' ' \
  '2 of 2 hold flow files handed over (0 new, 0 merged, 2 already there)' >"$T/end"
tail -c "$(wc -c <"$T/end")" "$T/stdout" >"$T/tail"
compare tail "$T/tail" <"$T/end"
want_outputs H.2.1.1.0.fidonet H.3.1.1.0.z3

finish
