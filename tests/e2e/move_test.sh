# The move (--move): each hold flow file is claimed under its node's busy
# flag, handed over exactly as a copy run hands it over, and leaves the old
# outbound only once its copy is on disk; busy nodes, flags in other
# spellings and flags that cannot be made hold a node back; what an
# interrupted move left (claims, its own stale flags, temporaries) is
# finished by the next move and only warned of by a copy run; one mover at a
# time per tree. Lines the old mailer has sent are not handed over, in
# either mode. Most cases are held against a copy run of a twin of the tree.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/move_lib.sh"

DEMO=$(cd "$(dirname "$0")/../../examples/demo" && pwd)
busy() { printf 'Node busy, not copied: %s\n' "$@"; }
unable_read() { printf 'Unable to read the input files.\n'; }
try_later() { printf 'Some nodes are busy; run again later.\n'; }
unable_write() { printf 'Unable to write the output files.\n'; }
want_out() { printf '%b' "$2" | want_file "d/plume/mailer/outbound_mail/$1"; }
needs_root() {
  is_root && return 0
  echo "skipped ($1): needs root to run the binary as nobody"
  return 1
}
needs_strace() {
  [ -n "$HAVE_STRACE" ] && return 0
  echo "skipped ($1): strace is not installed"
  return 1
}
# delayed CALLS MICROSECONDS [TRACE-FILE]: the next run is made under the
# tracer, each of CALLS held back that long after it returns, so that a
# helper can act in between.
delayed() {
  traced "${3:-/dev/null}" -y -e "trace=$1" -e "inject=$1:delay_exit=$2"
}
# state_of PATH...: inode, mode, time, size and bytes of files under C:.
state_of() {
  (cd "$T/c" && stat -c '%n %i %a %Y %s' "$@" && sha256sum "$@")
}

probe_details
[ -n "$DETAILS" ] && echo "the program writes detail lines: they are checked for, not compared"

# ------------------------------------------------------------ the demo tree
for option in --move -m; do
  case_begin "the demo tree moved ($option): a copy run's console, log and outputs; only the hold files leave"
  cp -r "$DEMO/BT" "$T/c/BT"
  cp "$DEMO/HOLDXFER.CTL" "$T/HOLDXFER.CTL"
  LOG=d/HOLDXFER.LOG
  twin_make
  twin_run HOLDXFER.CTL
  cp -a "$T/c" "$T/expect"
  rm "$T/expect/BT/OUTBOUND/00010002.HLO" "$T/expect/BT/OUTBOUND/00A1000F.PNT/0000000A.HLO" \
    "$T/expect/BT/OUTBOUND.001/0069000C.HLO" "$T/expect/BT/OUTBOUND.003/00050001.HLO"
  files_state "$T/expect" >"$T/c.expected"
  hx "$option" HOLDXFER.CTL
  want_status 0
  want_like_twin
  files_state "$T/c" >"$T/c.now"
  compare "the rest of the tree" "$T/c.now" <"$T/c.expected"
  # The folder that is no outbound keeps its hold file; the uppercase flag
  # is another program's.
  want_left BT/OUTBOUND.OLD/00010003.HLO
  LOG=
done

# ------------------------------------------------- what holds a node back
case_begin "two flow files of one node are both moved, and as a copy run names them"
ctl "$BASIC_CTL"
put c/bt/outbound/00A1000F.HLO '#C:\\FILES\\A.ZIP\n'
put c/bt/outbound/00a1000f1.hlo '^C:\\FILES\\B.TXT\n'
put c/bt/outbound/00010002.hlo 'c\n'
twin_make
twin_run
hx --move
want_status 0
want_like_twin
want_out H.2.161.15.0.fidonet '~C:\\FILES\\A.ZIP\r\n^C:\\FILES\\B.TXT\r\n'
want_out H.2.1.2.0.fidonet 'c\r\n'
want_left

case_begin "a busy node and a busy point stay, with their flags; the busy node's points go"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.bsy ''
put c/bt/outbound/00010001.hlo 'a\n'
put c/bt/outbound/00010001.pnt/00000001.hlo 'b\n'
put c/bt/outbound/00010002.pnt/00000002.bsy ''
put c/bt/outbound/00010002.pnt/00000002.hlo 'c\n'
put c/bt/outbound/00010002.pnt/00000003.hlo 'd\n'
put c/bt/outbound/00010003.hlo 'e\n'
twin_make
twin_run
KEPT=(bt/outbound/00010001.bsy bt/outbound/00010001.hlo bt/outbound/00010002.pnt/00000002.bsy
  bt/outbound/00010002.pnt/00000002.hlo)
state_of "${KEPT[@]}" >"$T/kept.before"
hx --move
want_status 75
SUMMARY='3 of 5 hold flow files moved (3 new, 0 merged, 0 already there)'
{ banner; completion; } | want_stdout
{ busy 'C:\BT\outbound\00010001.hlo' 'C:\BT\outbound\00010002.pnt\00000002.hlo'; try_later; } |
  want_err
want_like_twin
state_of "${KEPT[@]}" >"$T/kept.after"
compare "the busy node's and point's files" "$T/kept.after" <"$T/kept.before"
want_left bt/outbound/00010001.hlo bt/outbound/00010002.pnt/00000002.hlo
want_outputs H.2.1.1.1.fidonet H.2.1.2.3.fidonet H.2.1.3.0.fidonet

for spelling in BSY csy CSY Bsy; do
  case_begin "a flag spelled .$spelling holds the node back"
  ctl "$BASIC_CTL"
  case $spelling in
    [A-Z]*) letters=00A1000F ;;
    *) letters=00a1000f ;;
  esac
  put "c/bt/outbound/00010001.$spelling" ''
  put c/bt/outbound/00010001.hlo 'a\n'
  put "c/bt/outbound/$letters.$spelling" ''
  put c/bt/outbound/00a1000f.hlo 'b\n'
  put c/bt/outbound/00010002.hlo 'c\n'
  twin_make
  twin_run
  hx --move
  want_status 75
  { busy 'C:\BT\outbound\00010001.hlo' 'C:\BT\outbound\00a1000f.hlo'; try_later; } | want_err
  want_like_twin
  want_left bt/outbound/00010001.hlo bt/outbound/00a1000f.hlo
  [ -e "$T/c/bt/outbound/00010001.$spelling" ] && [ -e "$T/c/bt/outbound/$letters.$spelling" ] ||
    fail "a flag of the other spelling was removed"
  want_outputs H.2.1.2.0.fidonet
done

# A mailer takes the node while the run holds its own flag: the run sees
# the other spelling after making its flag, and lets go.
if needs_strace "a flag in another spelling made while the run holds its own"; then
  for other in 00A1000F.BSY 00a1000f.csy 00A1000F.CSY; do
    case_begin "a flag $other made while the run holds its own: the node is busy, the run's flag goes"
    ctl "$BASIC_CTL"
    put c/bt/outbound/00a1000f.hlo 'a\n'
    put c/bt/outbound/00010002.hlo 'b\n'
    when_appears "$T/c/bt/outbound/00a1000f.bsy" ": >'$T/c/bt/outbound/$other'"
    delayed link,linkat 400000
    hx --move
    helper_done "$T/c/bt/outbound/00a1000f.bsy"
    want_status 75
    SUMMARY='1 of 2 hold flow files moved (1 new, 0 merged, 0 already there)'
    { banner; completion; } | want_stdout
    { busy 'C:\BT\outbound\00a1000f.hlo'; try_later; } | want_err
    want_left bt/outbound/00a1000f.hlo
    want_no_file c/bt/outbound/00a1000f.bsy
    [ -e "$T/c/bt/outbound/$other" ] || fail "the mailer's flag was removed"
    printf 'a\n' | want_file c/bt/outbound/00a1000f.hlo
    want_outputs H.2.1.2.0.fidonet
  done

  case_begin "a flow file the old mailer sent after the listing: nothing said, not counted"
  ctl "$BASIC_CTL"
  put c/bt/outbound/00010001.hlo 'a\n'
  put c/bt/outbound/00010002.hlo 'b\n'
  when_appears "$T/c/bt/outbound/00010001.bsy" "rm '$T/c/bt/outbound/00010001.hlo'"
  delayed link,linkat 400000
  hx --move
  helper_done "$T/c/bt/outbound/00010001.bsy"
  want_status 0
  SUMMARY='1 of 1 hold flow files moved (1 new, 0 merged, 0 already there)'
  { banner; completion; } | want_stdout
  want_stderr </dev/null
  want_left
  want_no_file c/bt/outbound/00010001.bsy
  want_outputs H.2.1.2.0.fidonet
fi

# A read-only outbound, a read-only point directory: no flag can be made.
# The dry run holds them back as the run does.
if needs_root "a flag that cannot be made"; then
  case_begin "a flag that cannot be made: an error naming the flag, the flow file stays; the dry run says so too"
  ctl "${BASIC_CTL}AKA 3\\\\z3\n"
  put c/bt/outbound/00010001.hlo 'a\n'
  put c/bt/outbound.003/00010002.pnt/00000001.hlo 'b\n'
  put c/bt/outbound.003/00010003.hlo 'c\n'
  chmod 555 "$T/c/bt/outbound" "$T/c/bt/outbound.003/00010002.pnt"
  chmod 777 "$T/c/bt/outbound.003"
  as_nobody
  full_state "$T/c" >"$T/c.before"
  full_state "$T/d" >"$T/d.before"
  errors() {
    printf 'Error writing %s\n' 'C:\BT\outbound\00010001.bsy' \
      'C:\BT\outbound.003\00010002.pnt\00000001.bsy'
    unable_read
  }
  hx -n --move
  want_status 5
  { banner
    printf '%s\n' 'C:\BT\outbound.003 is zone 3 (its extension)' \
      'C:\BT\outbound.003\00010003.hlo -> H.3.1.3.0.z3' '1 hold flow files to move'; } |
    want_stdout
  errors | want_err
  full_state "$T/c" >"$T/c.after"
  compare "C: after the dry run" "$T/c.after" <"$T/c.before"
  full_state "$T/d" >"$T/d.after"
  compare "D: after the dry run" "$T/d.after" <"$T/d.before"
  hx --move
  want_status 5
  SUMMARY='1 of 3 hold flow files moved (1 new, 0 merged, 0 already there)'
  { banner; completion; } | want_stdout
  errors | want_err
  want_left bt/outbound.003/00010002.pnt/00000001.hlo bt/outbound/00010001.hlo
  printf 'a\n' | want_file c/bt/outbound/00010001.hlo
  printf 'b\n' | want_file c/bt/outbound.003/00010002.pnt/00000001.hlo
  want_outputs H.3.1.3.0.z3
  unset -f errors
fi

# --------------------------------------------------- a copy that fails
case_begin "a copy that cannot be written gives the claim back its flow file's name"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo '#a\n'
put c/bt/outbound/00010002.hlo 'b\n'
mkdir "$OUT/H.2.1.1.0.fidonet"
inode=$(stat -c %i "$T/c/bt/outbound/00010001.hlo")
hx --move
want_status 6
SUMMARY='1 of 2 hold flow files moved (1 new, 0 merged, 0 already there)'
{ banner; completion; } | want_stdout
{ printf 'Error writing %s\\H.2.1.1.0.fidonet\n' "$P"; unable_write; } | want_err
want_left bt/outbound/00010001.hlo
printf '#a\n' | want_file c/bt/outbound/00010001.hlo
[ "$(stat -c %i "$T/c/bt/outbound/00010001.hlo")" = "$inode" ] ||
  fail "the flow file was replaced, not renamed back"
want_outputs H.2.1.1.0.fidonet H.2.1.2.0.fidonet

if needs_root "a claim that cannot be read"; then
  case_begin "a claim that cannot be read is renamed back; the error names the flow file"
  ctl "$BASIC_CTL"
  put c/bt/outbound/00010001.hlo 'a\n'
  put c/bt/outbound/00010002.hlo 'b\n'
  chmod 000 "$T/c/bt/outbound/00010001.hlo"
  chmod 777 "$T/c/bt/outbound"
  inode=$(stat -c %i "$T/c/bt/outbound/00010001.hlo")
  as_nobody
  hx --move
  want_status 5
  SUMMARY='1 of 2 hold flow files moved (1 new, 0 merged, 0 already there)'
  { banner; completion; } | want_stdout
  { printf 'Error opening C:\\BT\\outbound\\00010001.hlo for reading\n'; unable_read; } | want_err
  if [ -n "$DETAILS" ]; then
    sed -n 2p "$T/stderr" >"$T/detail"
    printf '  %s: Permission denied\n' "$T/c/bt/outbound/00010001.hlo.hxfmove" |
      compare "detail line" "$T/detail"
  fi
  want_left bt/outbound/00010001.hlo
  [ "$(stat -c '%i %a' "$T/c/bt/outbound/00010001.hlo")" = "$inode 0" ] ||
    fail "the flow file is not the claim renamed back"
  want_outputs H.2.1.2.0.fidonet
fi

if needs_strace "a fresh flow file where a claim would go back"; then
  case_begin "a fresh flow file where the claim would go back: the claim stays for the next move"
  ctl "$BASIC_CTL"
  put c/bt/outbound/00010001.hlo 'a\n'
  mkdir "$OUT/H.2.1.1.0.fidonet"
  claim=$T/c/bt/outbound/00010001.hlo.hxfmove
  when_appears "$claim" "printf 'fresh\n' >'$T/c/bt/outbound/00010001.hlo'"
  delayed renameat2,renameat,rename 400000
  hx --move
  helper_done "$claim"
  want_status 6
  { printf 'Error writing %s\\H.2.1.1.0.fidonet\n' "$P"; unable_write; } | want_err
  want_left bt/outbound/00010001.hlo bt/outbound/00010001.hlo.hxfmove
  printf 'a\n' | want_file c/bt/outbound/00010001.hlo.hxfmove
  printf 'fresh\n' | want_file c/bt/outbound/00010001.hlo
  rmdir "$OUT/H.2.1.1.0.fidonet"
  PREFIX=()
  EXTRA_ENV=()
  hx --move
  want_status 75
  { busy 'C:\BT\outbound\00010001.hlo'; try_later; } | want_err
  want_out H.2.1.1.0.fidonet 'a\r\n'
  want_left bt/outbound/00010001.hlo
  hx --move
  want_status 0
  want_out H.2.1.1.0.fidonet 'a\r\nfresh\r\n'
  want_left
fi

# ----------------------------------------------------------------- claims
claims_tree() {
  put c/bt/outbound/00010001.hlo.hxfmove '#a\n'
  put c/bt/outbound/00010002.hlo 'd\n'
  put c/bt/outbound/00010003.pnt/00000001.hlo.hxfmove 'c\n'
  put c/bt/outbound/00A1000F.HLO.hxfmove 'b\n'
  # Named like no hold flow file: no claim.
  put c/bt/outbound/00010005.flo.hxfmove 'e\n'
}
claims_out() {
  want_out H.2.1.1.0.fidonet '~a\r\n'
  want_out H.2.1.2.0.fidonet 'd\r\n'
  want_out H.2.1.3.1.fidonet 'c\r\n'
  want_out H.2.161.15.0.fidonet 'b\r\n'
  want_outputs H.2.1.1.0.fidonet H.2.1.2.0.fidonet H.2.1.3.1.fidonet H.2.161.15.0.fidonet
}
left_warning() {
  printf 'WARNING: %s is left from an interrupted move; run with --move to finish it\n' "$@"
}
# named_as_flow_files LOG: the log's copy lines name the claims as their
# flow files.
named_as_flow_files() {
  sed "s/^$STAMP_RE//" "$T/$1" | grep -E ' to \.\. Plume outbound ' >"$T/named"
  printf '%s to .. Plume outbound %s\\%s\r\n' \
    'C:\BT\outbound\00010001.hlo' "$P" H.2.1.1.0.fidonet \
    'C:\BT\outbound\00010002.hlo' "$P" H.2.1.2.0.fidonet \
    'C:\BT\outbound\00010003.pnt\00000001.hlo' "$P" H.2.1.3.1.fidonet \
    'C:\BT\outbound\00A1000F.HLO' "$P" H.2.161.15.0.fidonet | compare "copy lines" "$T/named"
}

CLAIMS_SHOWN=('C:\BT\outbound\00010001.hlo.hxfmove' 'C:\BT\outbound\00010003.pnt\00000001.hlo.hxfmove'
  'C:\BT\outbound\00A1000F.HLO.hxfmove')

case_begin "a copy run copies what an interrupted move left, warns of each, and leaves them"
ctl "$BASIC_CTL"
claims_tree
src_mark
hx
want_status 0
SUMMARY='4 of 4 hold flow files handed over (4 new, 0 merged, 0 already there)'
{ banner; left_warning "${CLAIMS_SHOWN[@]}"; completion; } | want_stdout
want_stderr </dev/null
claims_out
want_src_same

case_begin "with DIAGNOSTICS the warnings are logged, and the claims named as their flow files"
ctl "${BASIC_CTL}LOGFILE hx.log\nDIAGNOSTICS\n"
claims_tree
src_mark
hx
want_status 0
SUMMARY='4 of 4 hold flow files handed over (4 new, 0 merged, 0 already there)'
{ banner; completion; } | want_stdout
claims_out
sed "s/^$STAMP_RE//" "$T/hx.log" | grep -E '^WARNING' >"$T/warnings"
left_warning "${CLAIMS_SHOWN[@]}" | sed 's/$/\r/' | compare warnings "$T/warnings"
named_as_flow_files hx.log
want_src_same

case_begin "a move run hands over what an interrupted move left, silently, and removes it"
ctl "${BASIC_CTL}LOGFILE hx.log\nDIAGNOSTICS\n"
claims_tree
hx --move
want_status 0
SUMMARY='4 of 4 hold flow files moved (4 new, 0 merged, 0 already there)'
{ banner; completion; } | want_stdout
want_stderr </dev/null
claims_out
sed "s/^$STAMP_RE//" "$T/hx.log" | grep -E '^WARNING' >"$T/warnings"
compare warnings "$T/warnings" </dev/null
named_as_flow_files hx.log
want_left bt/outbound/00010005.flo.hxfmove
printf 'e\n' | want_file c/bt/outbound/00010005.flo.hxfmove

case_begin "a claim whose lines are handed over already: nothing added, the claim removed"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo.hxfmove '#a\nb\n'
printf '~a\r\nb\r\n' >"$OUT/H.2.1.1.0.fidonet"
touch -d '2020-01-01 00:00' "$OUT/H.2.1.1.0.fidonet"
stamp=$(stat -c '%i %Y' "$OUT/H.2.1.1.0.fidonet")
hx --move
want_status 0
SUMMARY='1 of 1 hold flow files moved (0 new, 0 merged, 1 already there)'
{ banner; completion; } | want_stdout
want_stderr </dev/null
want_left
[ "$(stat -c '%i %Y' "$OUT/H.2.1.1.0.fidonet")" = "$stamp" ] || fail "the destination was rewritten"

for mode in copy move; do
  case_begin "a busy flag holds a claim back ($mode run)"
  ctl "$BASIC_CTL"
  put c/bt/outbound/00010001.bsy ''
  put c/bt/outbound/00010001.hlo.hxfmove 'a\n'
  put c/bt/outbound/00010002.hlo 'b\n'
  if [ $mode = copy ]; then hx; else hx --move; fi
  want_status 75
  { busy 'C:\BT\outbound\00010001.hlo'; try_later; } | want_err
  want_outputs H.2.1.2.0.fidonet
  printf 'a\n' | want_file c/bt/outbound/00010001.hlo.hxfmove
  want_left bt/outbound/00010001.hlo.hxfmove $([ $mode = copy ] && echo bt/outbound/00010002.hlo)
done

case_begin "a flow file beside its claim waits for the next move; the claim is handed over"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo 'new\n'
put c/bt/outbound/00010001.hlo.hxfmove 'old\n'
hx --move
want_status 75
SUMMARY='1 of 2 hold flow files moved (1 new, 0 merged, 0 already there)'
{ banner; completion; } | want_stdout
{ busy 'C:\BT\outbound\00010001.hlo'; try_later; } | want_err
if [ -n "$DETAILS" ]; then
  sed -n 2p "$T/stderr" >"$T/detail"
  printf '  %s: claimed by an interrupted move\n' "$T/c/bt/outbound/00010001.hlo.hxfmove" |
    compare "detail line" "$T/detail"
fi
want_out H.2.1.1.0.fidonet 'old\r\n'
want_left bt/outbound/00010001.hlo
printf 'new\n' | want_file c/bt/outbound/00010001.hlo
hx --move
want_status 0
SUMMARY='1 of 1 hold flow files moved (0 new, 1 merged, 0 already there)'
{ banner
  printf 'WARNING: %s\\H.2.1.1.0.fidonet existed before this run; merged\n' "$P"
  completion; } | want_stdout
want_stderr </dev/null
want_out H.2.1.1.0.fidonet 'old\r\nnew\r\n'
want_left

# ------------------------------------------------------------ stale flags
case_begin "the program's own stale flags are removed by a move, left by a copy; others hold their node"
ctl "$BASIC_CTL"
dead=$(dead_pid)
O=c/bt/outbound
# Its own: a process that ended, or empty from before the boot.
put $O/00010001.hlo 'a\n'
own_line "$dead" >"$T/$O/00010001.bsy"
put $O/00010002.hlo 'b\n'
put $O/00010002.bsy ''
touch -d '2000-01-01' "$T/$O/00010002.bsy"
own_line "$dead" >"$T/$O/00010003.bsy"
put $O/00010004.pnt/00000001.hlo 'c\n'
own_line "$dead" >"$T/$O/00010004.pnt/00000001.bsy"
put $O/0001000c.bsy ''
touch -d '2000-01-01' "$T/$O/0001000c.bsy"
# Another program's: other text, another host, a process that runs, another
# spelling, no line feed, empty since the boot, hex digits in upper case.
put $O/00010005.hlo 'e\n'
printf '%s\n' "$dead" >"$T/$O/00010005.bsy"
put $O/00010006.hlo 'f\n'
printf '%s holdxfer %s\n' "$dead" "not-$HOST" >"$T/$O/00010006.bsy"
put $O/00010007.hlo 'g\n'
own_line $$ >"$T/$O/00010007.bsy"
put $O/00010008.hlo 'h\n'
own_line "$dead" >"$T/$O/00010008.BSY"
put $O/00010009.hlo 'i\n'
own_line "$dead" | tr -d '\n' >"$T/$O/00010009.bsy"
put $O/0001000a.hlo 'j\n'
put $O/0001000a.bsy ''
put $O/0001000d.hlo 'k\n'
own_line "$dead" >"$T/$O/0001000D.bsy"
twin_make
twin_run
# The copy run disregards the stale flags and leaves every flag.
(cd "$T.twin" && tree_state c) >"$T/twin.c.after"
(cd "$T" && tree_state c) >"$T/c.unrun"
compare "the copy run's tree" "$T/c.unrun" <"$T/twin.c.after"
cp -a "$T/c" "$T/expect"
(cd "$T/expect/bt/outbound" && rm 00010001.hlo 00010001.bsy 00010002.hlo 00010002.bsy 00010003.bsy \
  00010004.pnt/00000001.hlo 00010004.pnt/00000001.bsy 0001000c.bsy)
files_state "$T/expect" >"$T/c.expected"
full_state "$T/c" >"$T/c.before"
full_state "$T/d" >"$T/d.before"
# The dry run plans the nodes whose only flags are stale ones.
hx -n --move
want_status 75
{ banner
  printf '%s\n' 'C:\BT\outbound is zone 2 (the first ADDRESS)' \
    'C:\BT\outbound\00010001.hlo -> H.2.1.1.0.fidonet' \
    'C:\BT\outbound\00010002.hlo -> H.2.1.2.0.fidonet' \
    'C:\BT\outbound\00010004.pnt\00000001.hlo -> H.2.1.4.1.fidonet' '3 hold flow files to move'; } |
  want_stdout
BUSY=('C:\BT\outbound\00010005.hlo' 'C:\BT\outbound\00010006.hlo' 'C:\BT\outbound\00010007.hlo'
  'C:\BT\outbound\00010008.hlo' 'C:\BT\outbound\00010009.hlo' 'C:\BT\outbound\0001000a.hlo'
  'C:\BT\outbound\0001000d.hlo')
{ busy "${BUSY[@]}"; try_later; } | want_err
full_state "$T/c" >"$T/c.after"
compare "C: after the dry run" "$T/c.after" <"$T/c.before"
full_state "$T/d" >"$T/d.after"
compare "D: after the dry run" "$T/d.after" <"$T/d.before"
hx --move
want_status 75
SUMMARY='3 of 10 hold flow files moved (3 new, 0 merged, 0 already there)'
{ banner; completion; } | want_stdout
{ busy "${BUSY[@]}"; try_later; } | want_err
want_like_twin
files_state "$T/c" >"$T/c.now"
compare "the tree after the move" "$T/c.now" <"$T/c.expected"
want_outputs H.2.1.1.0.fidonet H.2.1.2.0.fidonet H.2.1.4.1.fidonet

# ------------------------------------------------------------ temporaries
case_begin "temporary files a killed move left in outbound and point directories: a move removes them"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo 'a\n'
put c/bt/outbound/.hxf.123.4.tmp '4711 holdx'
put c/bt/outbound/00010002.pnt/.hxf.5.6.tmp ''
put c/bt/outbound.002/.hxf.7.8.tmp '4711 holdxfer\n'
for keep in bt/outbound/.hxf.x.tmp bt/outbound/.hxf.1.2.tmp.old bt/outbound/hxf.1.2.tmp \
  bt/.hxf.9.9.tmp bt/outbound.old/.hxf.1.1.tmp; do
  put "c/$keep" 'keep\n'
done
twin_make
twin_run
(cd "$T.twin" && tree_state c) >"$T/twin.c.after"
(cd "$T" && tree_state c) >"$T/c.unrun"
compare "the copy run's tree" "$T/c.unrun" <"$T/twin.c.after"
cp -a "$T/c" "$T/expect"
rm "$T/expect/bt/outbound/00010001.hlo" "$T/expect/bt/outbound/.hxf.123.4.tmp" \
  "$T/expect/bt/outbound/00010002.pnt/.hxf.5.6.tmp" "$T/expect/bt/outbound.002/.hxf.7.8.tmp"
files_state "$T/expect" >"$T/c.expected"
hx --move
want_status 0
want_like_twin
files_state "$T/c" >"$T/c.now"
compare "the tree after the move" "$T/c.now" <"$T/c.expected"

# ------------------------------------------------- what a move logs
# The stale flags and temporaries a move removes are logged where the walk
# lists their directory, before the lines of its entries, DIAGNOSTICS or
# not, and never said on the console; with DIAGNOSTICS every claim removed
# (one an interrupted move left too) is logged as moved, in plan order
# after the copies' lines, none for a claim renamed back. The output
# directory's temporary and a copy run log nothing of the kind.
logged_tree() {
  local dead
  dead=$(dead_pid)
  put c/bt/outbound/00010001.hlo 'a\n'
  own_line "$dead" >"$T/c/bt/outbound/00010001.bsy"
  put c/bt/outbound/.hxf.123.4.tmp 'x'
  put c/bt/outbound/00010002.hlo.hxfmove 'b\n'
  put c/bt/outbound/00010003.pnt/00000001.hlo 'c\n'
  own_line "$dead" >"$T/c/bt/outbound/00010003.pnt/00000001.bsy"
  put c/bt/outbound/00010003.pnt/.hxf.5.6.tmp ''
  put c/bt/outbound/00010005.hlo 'e\n'
  mkdir "$OUT/H.2.1.5.0.fidonet"
  put c/bt/outbound.003/00010004.hlo 'd\n'
  own_line "$dead" >"$T/c/bt/outbound.003/00010004.bsy"
  put d/plume/mailer/outbound_mail/.hxf.9.9.tmp ''
}
# copied FLOW ADDRESS H-NAME LINE: a copy's DIAGNOSTICS lines.
copied() {
  printf '%s\n' "$1 ... copy HLO file" "$2 to .. Plume outbound $P\\$3" "containing $4"
}
for mode in log diag copy; do
  case_begin "a move logs the leftovers it removes and, with DIAGNOSTICS, the claims it moved ($mode)"
  if [ $mode = log ]; then
    ctl "${BASIC_CTL}AKA 3\\\\z3\nLOGFILE hx.log\n"
  else
    ctl "${BASIC_CTL}AKA 3\\\\z3\nLOGFILE hx.log\nDIAGNOSTICS\n"
  fi
  logged_tree
  if [ $mode = copy ]; then hx; else hx --move; fi
  want_status 6
  if [ $mode = copy ]; then
    SUMMARY='4 of 5 hold flow files handed over (4 new, 0 merged, 0 already there)'
    { banner; completion; } | want_stdout
  else
    SUMMARY='4 of 5 hold flow files moved (4 new, 0 merged, 0 already there)'
    { banner; completion; } | want_stdout
  fi
  { printf 'Error writing %s\\H.2.1.5.0.fidonet\n' "$P"; unable_write; } | want_err
  if [ $mode = log ]; then
    { log_header
      printf '<S>%s\r\n' 'removed C:\BT\outbound\.hxf.123.4.tmp, left by a killed run' \
        'removed stale flag C:\BT\outbound\00010001.bsy' \
        'C:\BT\outbound\00010001.hlo -> H.2.1.1.0.fidonet (new)' \
        'C:\BT\outbound\00010002.hlo -> H.2.1.2.0.fidonet (new)' \
        'removed C:\BT\outbound\00010003.pnt\.hxf.5.6.tmp, left by a killed run' \
        'removed stale flag C:\BT\outbound\00010003.pnt\00000001.bsy' \
        'C:\BT\outbound\00010003.pnt\00000001.hlo -> H.2.1.3.1.fidonet (new)'
      printf '<S>Error writing %s\\H.2.1.5.0.fidonet\r\n' "$P"
      printf '<S>%s\r\n' 'removed stale flag C:\BT\outbound.003\00010004.bsy' \
        'C:\BT\outbound.003\00010004.hlo -> H.3.1.4.0.z3 (new)'
      log_footer; } | want_log_plain hx.log
  else
    # From the end of the configuration dump to the footer.
    sed "1,/^${STAMP_RE}Now check/d" "$T/hx.log" | sed '1,5d' >"$T/hx.run.log"
    { if [ $mode = diag ]; then
        printf '%s\n' 'removed C:\BT\outbound\.hxf.123.4.tmp, left by a killed run' \
          'removed stale flag C:\BT\outbound\00010001.bsy'
      fi
      printf 'found .HLO for net = 1, node = 1\n'
      copied 'fidonet#2:1/1.0' 'C:\BT\outbound\00010001.hlo' H.2.1.1.0.fidonet a
      [ $mode = copy ] &&
        left_warning 'C:\BT\outbound\00010002.hlo.hxfmove'
      printf 'found .HLO for net = 1, node = 2\n'
      copied 'fidonet#2:1/2.0' 'C:\BT\outbound\00010002.hlo' H.2.1.2.0.fidonet b
      printf '%s\n' 'found .PNT for net = 1, node = 3' \
        'fidonet#2:1/3.? .. processing PNT directory C:\BT\outbound\00010003.pnt'
      if [ $mode = diag ]; then
        printf '%s\n' 'removed C:\BT\outbound\00010003.pnt\.hxf.5.6.tmp, left by a killed run' \
          'removed stale flag C:\BT\outbound\00010003.pnt\00000001.bsy'
      fi
      printf 'found .HLO for net = 1, node = 3, point = 1\n'
      copied 'fidonet#2:1/3.1' 'C:\BT\outbound\00010003.pnt\00000001.hlo' H.2.1.3.1.fidonet c
      printf 'found .HLO for net = 1, node = 5\n'
      copied 'fidonet#2:1/5.0' 'C:\BT\outbound\00010005.hlo' H.2.1.5.0.fidonet e
      printf 'Error writing %s\\H.2.1.5.0.fidonet\n' "$P"
      [ $mode = diag ] && printf '%s\n' 'removed stale flag C:\BT\outbound.003\00010004.bsy'
      printf 'found .HLO for net = 1, node = 4\n'
      copied 'z3#3:1/4.0' 'C:\BT\outbound.003\00010004.hlo' H.3.1.4.0.z3 d
      if [ $mode = diag ]; then
        printf 'moved %s\n' 'C:\BT\outbound\00010001.hlo' 'C:\BT\outbound\00010002.hlo' \
          'C:\BT\outbound\00010003.pnt\00000001.hlo' 'C:\BT\outbound.003\00010004.hlo'
      fi; } | sed 's/^/<S>/; s/$/\r/' >"$T/want.run.log"
    log_footer >>"$T/want.run.log"
    mv "$T/hx.run.log" "$T/hx.log"
    want_log_plain hx.log <"$T/want.run.log"
  fi
  if [ $mode = copy ]; then
    want_left bt/outbound.003/00010004.bsy bt/outbound.003/00010004.hlo \
      bt/outbound/.hxf.123.4.tmp bt/outbound/00010001.bsy bt/outbound/00010001.hlo \
      bt/outbound/00010002.hlo.hxfmove bt/outbound/00010003.pnt/.hxf.5.6.tmp \
      bt/outbound/00010003.pnt/00000001.bsy bt/outbound/00010003.pnt/00000001.hlo \
      bt/outbound/00010005.hlo
  else
    want_left bt/outbound/00010005.hlo
  fi
  want_no_file d/plume/mailer/outbound_mail/.hxf.9.9.tmp
done

# ---------------------------------------------- unnamed files refused
if ! shim_build; then
  echo "skipped (unnamed files refused, a claim that cannot be removed): no C compiler for the preload library"
else
  case_begin "where unnamed files are refused the flag is made through a temporary file, none left"
  ctl "$BASIC_CTL"
  put c/bt/outbound/00010001.hlo 'a\n'
  put c/bt/outbound/00010002.pnt/00000001.hlo 'b\n'
  shimmed HXSHIM_NO_TMPFILE=1
  [ -n "$HAVE_STRACE" ] && traced "$T/trace" -y -e trace=openat,open,link,linkat,unlink,unlinkat
  hx --move
  want_status 0
  SUMMARY='2 of 2 hold flow files moved (2 new, 0 merged, 0 already there)'
  { banner; completion; } | want_stdout
  want_stderr </dev/null
  want_out H.2.1.1.0.fidonet 'a\r\n'
  want_out H.2.1.2.1.fidonet 'b\r\n'
  want_left
  if [ -n "$HAVE_STRACE" ]; then
    joined_trace "$T/trace" >"$T/calls"
    for dir in "$T/c/bt/outbound" "$T/c/bt/outbound/00010002.pnt"; do
      flag=$([ "$dir" = "$T/c/bt/outbound" ] && echo 00010001.bsy || echo 00000001.bsy)
      in_dir="($dir>, \"|\"$dir/)"
      temp='\.hxf\.[0-9]+\.[0-9]+\.tmp"'
      grep -E '^open(at)?\(' "$T/calls" | grep -E 'O_CREAT\|O_EXCL|O_EXCL\|O_CREAT' |
        grep -qE "$in_dir$temp" || fail "no temporary file was created in $dir"
      grep -E "^link(at)?\\(.*$in_dir$temp, .*$in_dir$flag\".*= 0\$" "$T/calls" >/dev/null ||
        fail "$flag was not linked from a temporary file in $dir"
    done
  fi

  case_begin "a claim that cannot be removed: an error naming it, and the next move removes it"
  ctl "$BASIC_CTL"
  put c/bt/outbound/00010001.hlo 'a\n'
  shimmed HXSHIM_KEEP=.hxfmove
  hx --move
  want_status 5
  { printf 'Error writing %s\n' 'C:\BT\outbound\00010001.hlo.hxfmove'; unable_read; } | want_err
  want_out H.2.1.1.0.fidonet 'a\r\n'
  want_left bt/outbound/00010001.hlo.hxfmove
  EXTRA_ENV=()
  hx --move
  want_status 0
  SUMMARY='1 of 1 hold flow files moved (0 new, 0 merged, 1 already there)'
  { banner; completion; } | want_stdout
  want_out H.2.1.1.0.fidonet 'a\r\n'
  want_left
fi

# ---------------------------------------------------------- the flushes
if needs_strace "the flushes fail"; then
  for call in syncfs fsync; do
    case_begin "the output's flush fails ($call): status 6, every claim stays for the next move"
    ctl "$BASIC_CTL"
    put c/bt/outbound/00010001.hlo 'a\n'
    put c/bt/outbound/00010002.pnt/00000001.hlo 'b\n'
    traced /dev/null -P "$OUT" -e trace=syncfs,fsync -e "inject=$call:error=EIO"
    hx --move
    want_status 6
    { printf 'Error writing %s\n' "$P"; unable_write; } | want_err
    want_left bt/outbound/00010001.hlo.hxfmove bt/outbound/00010002.pnt/00000001.hlo.hxfmove
    PREFIX=()
    EXTRA_ENV=()
    hx --move
    want_status 0
    SUMMARY='2 of 2 hold flow files moved (0 new, 0 merged, 2 already there)'
    { banner; completion; } | want_stdout
    want_stderr </dev/null
    want_out H.2.1.1.0.fidonet 'a\r\n'
    want_out H.2.1.2.1.fidonet 'b\r\n'
    want_left
  done

  for k in 1 2; do
    case_begin "the tree's flush fails (the ${k}. of two): status 5, naming BINKLEYPATH; the next move ends it"
    ctl 'ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\bt\n'
    put c/bt/outbound/00010001.hlo 'a\n'
    put c/bt/outbound/00010002.pnt/00000001.hlo 'b\n'
    traced /dev/null -P "$T/c/bt" -e trace=syncfs -e "inject=syncfs:error=EIO:when=$k"
    hx --move
    want_status 5
    { printf 'Error writing C:\\bt\n'; unable_read; } | want_err
    # Every line is in the old outbound or in the output, or in both.
    for f in bt/outbound/00010001.hlo:a:H.2.1.1.0.fidonet bt/outbound/00010002.pnt/00000001.hlo:b:H.2.1.2.1.fidonet; do
      IFS=: read -r src line dest <<<"$f"
      cat "$T/c/$src" "$T/c/$src.hxfmove" "$OUT/$dest" 2>/dev/null | tr -d '\r' | grep -qx "$line" ||
        fail "the line $line is lost"
    done
    PREFIX=()
    EXTRA_ENV=()
    hx --move
    want_status 0
    want_stderr </dev/null
    want_out H.2.1.1.0.fidonet 'a\r\n'
    want_out H.2.1.2.1.fidonet 'b\r\n'
    want_left
  done
fi

# ------------------------------------------ a claim appended to meanwhile
# A writer that ignores the flag appends to the claim once its copy is
# made; the flushes are slowed so that it does so before the run looks.
if needs_strace "a claim appended to during the run"; then
  case_begin "a claim appended to after its copy is merged again and the output flushed again"
  ctl "$BASIC_CTL"
  put c/bt/outbound/00010001.hlo 'a\n'
  claim=$T/c/bt/outbound/00010001.hlo.hxfmove
  when_appears "$OUT/H.2.1.1.0.fidonet" "printf 'b\n' >>'$claim'"
  traced "$T/trace" -y -e trace=syncfs,fsync -e inject=syncfs:delay_enter=600000
  hx --move
  helper_done "$OUT/H.2.1.1.0.fidonet"
  want_status 0
  SUMMARY='1 of 1 hold flow files moved (1 new, 0 merged, 0 already there)'
  { banner; completion; } | want_stdout
  want_stderr </dev/null
  want_out H.2.1.1.0.fidonet 'a\r\nb\r\n'
  want_left
  n=$(joined_trace "$T/trace" | grep -cF "syncfs(" | tr -d ' ')
  flushes=$(joined_trace "$T/trace" | grep -F "syncfs(" | grep -cF "<$OUT>")
  [ "$flushes" -ge 2 ] || fail "the output was flushed $flushes times ($n file system flushes), wanted 2 or more"

  case_begin "a claim that keeps changing is kept after the third merge; the next move finishes it"
  ctl "${BASIC_CTL}LOGFILE hx.log\n"
  put c/bt/outbound/00010001.hlo 'a\n'
  claim=$T/c/bt/outbound/00010001.hlo.hxfmove
  # The writer appends a numbered line every 40 ms while the claim stands.
  (for _ in $(seq 3000); do [ -e "$OUT/H.2.1.1.0.fidonet" ] && break; sleep 0.01; done
    i=0
    while [ ! -e "$T/stop" ]; do
      if [ -e "$claim" ]; then
        i=$((i + 1))
        printf 'n%d\n' $i >>"$claim"
        printf 'n%d\n' $i >>"$T/appended"
      fi
      sleep 0.04
    done) &
  writer=$!
  traced /dev/null -e trace=syncfs -e inject=syncfs:delay_enter=300000
  hx --move
  touch "$T/stop"
  wait $writer
  want_status 75
  SUMMARY='0 of 1 hold flow files moved (0 new, 0 merged, 0 already there)'
  { banner; completion; } | want_stdout
  message='C:\BT\outbound\00010001.hlo changed while it was moved; kept for the next run'
  { printf '%s\n' "$message"; try_later; } | want_err
  # Its line, given when it was handed over, stays: the output holds it.
  { log_header
    printf '<S>%s\r\n' 'C:\BT\outbound\00010001.hlo -> H.2.1.1.0.fidonet (new)' "$message"
    log_footer; } | want_log_plain hx.log
  want_left bt/outbound/00010001.hlo.hxfmove
  PREFIX=()
  EXTRA_ENV=()
  hx --move
  want_status 0
  want_stderr </dev/null
  { printf 'a\n'; cat "$T/appended"; } | sed 's/$/\r/' | want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet
  want_left
fi

# --------------------------------------------- a flow file that is a link
# The claim is the renamed link and goes after its hand-over; the file it
# points to stays. Whether it changed is asked of that file, through the
# link, as it was read.
case_begin "a flow file that is a symbolic link: the link is moved, what it points to stays"
ctl "${BASIC_CTL}LOGFILE hx.log\nDIAGNOSTICS\n"
put c/lists/one 'a\n'
put c/lists/two '#b\n'
mkdir -p "$T/c/bt/outbound/00010003.pnt"
ln -s ../../lists/one "$T/c/bt/outbound/00010001.hlo"
ln -s "$T/c/lists/two" "$T/c/bt/outbound/00010003.pnt/00000001.hlo"
touch -d '2020-01-01 00:00' "$T/c/lists/one" "$T/c/lists/two"
files_state "$T/c/lists" >"$T/lists.before"
hx --move
want_status 0
SUMMARY='2 of 2 hold flow files moved (2 new, 0 merged, 0 already there)'
{ banner; completion; } | want_stdout
want_stderr </dev/null
want_out H.2.1.1.0.fidonet 'a\r\n'
want_out H.2.1.3.1.fidonet '~b\r\n'
[ -z "$(find "$T/c/bt" ! -type d)" ] || fail "the links or their claims stand: $(find "$T/c/bt" ! -type d)"
files_state "$T/c/lists" >"$T/lists.after"
compare "the files linked to" "$T/lists.after" <"$T/lists.before"
sed "s/^$STAMP_RE//" "$T/hx.log" | grep -E '^(moved|.* changed while)' >"$T/moved"
printf 'moved %s\r\n' 'C:\BT\outbound\00010001.hlo' 'C:\BT\outbound\00010003.pnt\00000001.hlo' |
  compare "moved lines" "$T/moved"

if needs_strace "a linked flow file's target appended to during the run"; then
  case_begin "a linked flow file whose target is appended to once it is copied: merged again"
  ctl "$BASIC_CTL"
  put c/lists/one 'a\n'
  mkdir -p "$T/c/bt/outbound"
  ln -s ../../lists/one "$T/c/bt/outbound/00010001.hlo"
  when_appears "$OUT/H.2.1.1.0.fidonet" "printf 'b\n' >>'$T/c/lists/one'"
  traced /dev/null -e trace=syncfs -e inject=syncfs:delay_enter=600000
  hx --move
  helper_done "$OUT/H.2.1.1.0.fidonet"
  want_status 0
  SUMMARY='1 of 1 hold flow files moved (1 new, 0 merged, 0 already there)'
  { banner; completion; } | want_stdout
  want_stderr </dev/null
  want_out H.2.1.1.0.fidonet 'a\r\nb\r\n'
  [ -z "$(find "$T/c/bt" ! -type d)" ] || fail "the link or its claim stands"
  printf 'a\nb\n' | want_file c/lists/one
fi

# ------------------------------------------------------ lines already sent
sent_tree() {
  put c/bt/outbound/00010001.hlo '~C:\\SENT\\A.ZIP\n#C:\\FILES\\B.ZIP\n~\n^C:\\FILES\\C.ZIP\n~#X\r\n\r~Y\nplain\n~last'
  put c/bt/outbound/00010002.hlo '~a\n~b\n'
  put c/bt/outbound/00010003.hlo '~a\nnew\n'
  put c/bt/outbound/00010004.hlo '~x\n'
  printf 'old\r\n' >"$OUT/H.2.1.3.0.fidonet"
  printf 'old\r\n' >"$OUT/H.2.1.4.0.fidonet"
}
for mode in copy move; do
  case_begin "lines the old mailer sent are not handed over ($mode run), logged as already sent"
  ctl "${BASIC_CTL}LOGFILE hx.log\nDIAGNOSTICS\n"
  sent_tree
  if [ $mode = copy ]; then src_mark; hx; else hx --move; fi
  want_status 0
  SUMMARY="4 of 4 hold flow files $([ $mode = copy ] && echo handed over || echo moved) (2 new, 1 merged, 1 already there)"
  { banner; completion; } | want_stdout
  want_stderr </dev/null
  want_out H.2.1.1.0.fidonet '~C:\\FILES\\B.ZIP\r\n^C:\\FILES\\C.ZIP\r\nplain\r\n'
  want_out H.2.1.2.0.fidonet ''
  want_out H.2.1.3.0.fidonet 'old\r\nnew\r\n'
  want_out H.2.1.4.0.fidonet 'old\r\n'
  sed "s/^$STAMP_RE//" "$T/hx.log" | grep -E '^(containing|already sent) ' >"$T/lines"
  { printf 'already sent %s\n' '~C:\SENT\A.ZIP'
    printf 'containing %s\n' '~C:\FILES\B.ZIP'
    printf 'already sent %s\n' '~'
    printf 'containing %s\n' '^C:\FILES\C.ZIP'
    printf 'already sent %s\n' '~#X' '~Y'
    printf 'containing plain\n'
    printf 'already sent %s\n' '~last' '~a' '~b' '~a'
    printf 'containing new\n'
    printf 'already sent ~x\n'; } | sed 's/$/\r/' | compare "echoed lines" "$T/lines"
  if [ $mode = copy ]; then want_src_same; else want_left; fi
done

case_begin "a long line goes with its first piece: skipped whole when sent, kept whole otherwise"
ctl "$BASIC_CTL"
mkdir -p "$T/c/bt/outbound"
{ printf '~'; head -c 99999 /dev/zero | tr '\0' 's'; printf '\nnext\n'
  head -c 4095 /dev/zero | tr '\0' 'k'; printf '~'; head -c 60000 /dev/zero | tr '\0' 'k'; printf '\n'; } \
  >"$T/c/bt/outbound/00010001.hlo"
for mode in copy move; do
  if [ $mode = copy ]; then hx; else hx --move; fi
  want_status 0
  { printf 'next\r\n'; head -c 4095 /dev/zero | tr '\0' 'k'; printf '~'
    head -c 60000 /dev/zero | tr '\0' 'k'; printf '\r\n'; } |
    want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet
done
want_left

# ------------------------------------------------------- one mover a tree
# A lock held on the Binkley root by the test: a move waits for any holder,
# a copy only for an exclusive one, a dry run for none; on a terminal the
# wait is shown once, with BINKLEYPATH as written.
case_begin "who waits for a lock on the Binkley root, and what a terminal shows"
ctl 'ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH c:\\bt\n'
put c/bt/outbound/00010001.hlo 'a\n'
while read -r hold args waits <&3; do
  args=${args//,/ }
  [ "$args" = - ] && args=
  rm -f "$T/locked" "$T/released"
  flock $hold "$T/c/bt" sh -c 'touch "$1/locked"; sleep 1.5; touch "$1/released"' sh "$T" &
  holder=$!
  for _ in $(seq 100); do [ -e "$T/locked" ] && break; sleep 0.05; done
  [ -e "$T/locked" ] || fail "the test could not take the lock"
  TTY=1
  hx $args
  TTY=
  done_after=no
  [ -e "$T/released" ] && done_after=yes
  [ "$done_after" = "$waits" ] ||
    fail "a run with '${args:-no option}' under a lock $hold: ended after the release: $done_after, wanted $waits"
  count=$(tr -d '\r' <"$T/stdout" | grep -cxF 'Waiting for another run on c:\bt')
  [ "$count" = "$([ "$waits" = yes ] && echo 1 || echo 0)" ] ||
    fail "a run with '${args:-no option}' under a lock $hold showed the wait $count times"
  wait $holder
  [ -e "$T/c/bt/outbound/00010001.hlo" ] || put c/bt/outbound/00010001.hlo 'a\n'
done 3<<'EOF'
-x - yes
-x --move yes
-x -n no
-x -n,--move no
-s - no
-s --move yes
-s -n,--move no
EOF
# Off a terminal the wait is not shown.
flock -s "$T/c/bt" sh -c 'touch "$1/locked2"; sleep 1' sh "$T" &
holder=$!
for _ in $(seq 100); do [ -e "$T/locked2" ] && break; sleep 0.05; done
put c/bt/outbound/00010001.hlo 'a\n'
hx --move
want_status 0
{ banner; completion; } | want_stdout
wait $holder

# hx_bg NAME ARGS: as hx, in the background, into $T/NAME.stdout,
# $T/NAME.stderr and $T/NAME.status; on a pseudo-terminal with $TTY set.
hx_bg() {
  local name=$1
  shift
  local cmd=("$HOLDXFER" "$@")
  [ -n "${TTY:-}" ] && cmd=(script -qec "$HOLDXFER $*" /dev/null)
  (cd "$T" && env -i PATH=/usr/bin:/bin TERM=dumb LC_ALL=C TZ=UTC HOLDXFER_DRIVE_C="$T/c" \
    HOLDXFER_DRIVE_D="$T/d" "${EXTRA_ENV[@]}" "${PREFIX[@]}" "${cmd[@]}" \
    >"$T/$name.stdout" 2>"$T/$name.stderr" </dev/null
    echo $? >"$T/$name.status") &
}
# console NAME: a background run's console, carriage returns dropped.
console() { tr -d '\r' <"$T/$1.stdout"; }
waited_for_root() { [ "$(console "$1" | grep -cxF 'Waiting for another run on C:\BT')" = 1 ]; }

case_begin "a move waiting for the output directory holds the root: a copy waits for the root"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo 'a\n'
flock "$OUT" sh -c 'touch "$1/locked"; sleep 2' sh "$T" &
holder=$!
for _ in $(seq 100); do [ -e "$T/locked" ] && break; sleep 0.05; done
TTY=1
hx_bg move --move
first=$!
for _ in $(seq 200); do console move | grep -q 'Waiting for another run on D:' && break; sleep 0.02; done
console move | grep -qxF "Waiting for another run on $P" || fail "the move did not wait for the output directory"
hx_bg copy
second=$!
wait $first $second $holder
TTY=
waited_for_root copy || fail "the copy did not wait for the root"
console copy | grep -qF "Waiting for another run on $P" && fail "the copy waited for the output directory"
[ "$(cat "$T/move.status") $(cat "$T/copy.status")" = "0 0" ] || fail "statuses $(cat "$T/move.status") $(cat "$T/copy.status")"
want_out H.2.1.1.0.fidonet 'a\r\n'
want_left

if needs_strace "a move and a copy run started together"; then
  for first in move copy; do
    second=$([ $first = move ] && echo copy || echo move)
    case_begin "a $first and a $second run started together on one tree: the $second waits"
    ctl "$BASIC_CTL"
    put c/bt/outbound/00010001.hlo 'a\n'
    put c/bt/outbound/00010002.pnt/00000001.hlo 'b\n'
    # The first is slowed at its flushes, after its copies are made.
    traced /dev/null -e trace=syncfs -e inject=syncfs:delay_enter=1000000
    hx_bg "$first" $([ $first = move ] && echo --move)
    pid_first=$!
    for _ in $(seq 500); do [ -e "$OUT/H.2.1.2.1.fidonet" ] && break; sleep 0.01; done
    PREFIX=()
    EXTRA_ENV=()
    TTY=1
    hx_bg "$second" $([ $second = move ] && echo --move)
    pid_second=$!
    TTY=
    wait $pid_first $pid_second
    for run in move copy; do
      [ "$(cat "$T/$run.status")" = 0 ] || fail "the $run ended with status $(cat "$T/$run.status")"
      [ -s "$T/$run.stderr" ] && fail "the $run wrote on standard error: $(head -2 "$T/$run.stderr")"
    done
    waited_for_root "$second" || fail "the $second did not show the wait for the root"
    console "$second" | grep -q 'left from an interrupted move' && fail "the copy saw the move's claims"
    if [ $first = move ]; then
      console copy | grep -qF '0 of 0 hold flow files handed over (0 new, 0 merged, 0 already there)' ||
        fail "the copy found mail the move had taken"
    else
      console move | grep -qF '2 of 2 hold flow files moved (0 new, 0 merged, 2 already there)' ||
        fail "the move did not find the copy's work done"
    fi
    want_out H.2.1.1.0.fidonet 'a\r\n'
    want_out H.2.1.2.1.fidonet 'b\r\n'
    want_left
  done
fi

# ---------------------------------------------------------- the dry run
case_begin "the dry run with --move: the copy's plan, counted as moves, every order of options; no lock"
cp -r "$DEMO/BT" "$T/c/BT"
cp "$DEMO/HOLDXFER.CTL" "$T/HOLDXFER.CTL"
full_state "$T/c" >"$T/c.before"
full_state "$T/d" >"$T/d.before"
hx -n HOLDXFER.CTL
want_status 0
# The count line, and after it what stays behind for the old mailer.
sed 's/^4 hold flow files to copy$/4 hold flow files to move/' "$T/stdout" >"$T/plan"
grep -qx '4 hold flow files to move' "$T/plan" || fail "the copy's plan does not end with its count"
[ "$(tail -n 1 "$T/plan")" = 'left for the old mailer: 1 flow files and packets of other flavours' ] ||
  fail "the plan does not end with what stays for the old mailer"
flock "$T/c/BT" sh -c 'touch "$1/locked"; sleep 1.5; touch "$1/released"' sh "$T" &
holder=$!
for _ in $(seq 100); do [ -e "$T/locked" ] && break; sleep 0.05; done
for args in '-n --move' '--move -n' '-m -n' '-n -m' '--dry-run --move' '--move --dry-run'; do
  hx $args HOLDXFER.CTL
  want_status 0
  want_stdout <"$T/plan"
  want_stderr </dev/null
done
[ -e "$T/released" ] && fail "a dry run waited for the lock on the root"
wait $holder
rm -f "$T/locked" "$T/released"
full_state "$T/c" >"$T/c.after"
compare "C: after the dry runs" "$T/c.after" <"$T/c.before"
full_state "$T/d" >"$T/d.after"
compare "D: after the dry runs" "$T/d.after" <"$T/d.before"

case_begin "the dry run holds back a flow file beside its claim, and plans the claim"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo 'new\n'
put c/bt/outbound/00010001.hlo.hxfmove 'old\n'
put c/bt/outbound/00010002.hlo.hxfmove 'b\n'
put c/bt/outbound/00010003.hlo 'c\n'
full_state "$T/c" >"$T/c.before"
hx -n --move
want_status 75
{ banner
  printf '%s\n' 'C:\BT\outbound is zone 2 (the first ADDRESS)' \
    'C:\BT\outbound\00010001.hlo -> H.2.1.1.0.fidonet' \
    'C:\BT\outbound\00010002.hlo -> H.2.1.2.0.fidonet' \
    'C:\BT\outbound\00010003.hlo -> H.2.1.3.0.fidonet' '3 hold flow files to move'; } | want_stdout
{ busy 'C:\BT\outbound\00010001.hlo'; try_later; } | want_err
full_state "$T/c" >"$T/c.after"
compare "C: after the dry run" "$T/c.after" <"$T/c.before"
hx --move
want_status 75
{ busy 'C:\BT\outbound\00010001.hlo'; try_later; } | want_err
want_outputs H.2.1.1.0.fidonet H.2.1.2.0.fidonet H.2.1.3.0.fidonet
want_left bt/outbound/00010001.hlo

# --------------------------------------------------------- the command line
case_begin "--move stands before the control file, once"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo 'a\n'
src_mark
for args in 'HOLDXFER.CTL --move' '--move --move' '-m --move' '-m -n -m'; do
  hx $args
  want_status 1
  want_src_same
  want_outputs
done

case_begin "a Binkley root that cannot be opened: the listing fails as in a copy run"
ctl "$BASIC_CTL"
twin_make
twin_run
hx --move
want_like_twin
want_status 5

finish
