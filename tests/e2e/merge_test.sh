# Destinations that exist already are merged, never replaced; lines a
# destination holds are not added again; runs into one output directory
# take turns; what a killed run left is cleared; the console never leaks
# into a flow file.
. "$(dirname "$0")/lib.sh"

P='D:\plume\mailer\outbound_mail'
merged() { printf 'WARNING: %s\\%s existed before this run; merged\n' "$P" "$1"; }
appended() { printf 'WARNING: %s also maps to %s\\%s; appended\n' "$1" "$P" "$2"; }
# want_out NAME BYTES: the bytes of an output file, printf escapes.
want_out() { printf '%b' "$2" | want_file "d/plume/mailer/outbound_mail/$1"; }

# Existing destinations in every form a line can end, and what a merge of
# each gives; the second run over the same tree adds nothing.
merge_tree() {
  put c/bt/outbound/00010001.hlo '#A\nB\r\nC\nD\nD\n#E'
  put c/bt/outbound/00010002.hlo 'x\n'
  put c/bt/outbound/00010003.hlo 'y\n'
  put c/bt/outbound/00010004.hlo '#z\n'
  put c/bt/outbound/00010005.hlo 'q'
  put c/bt/outbound/00010006.hlo 'new\n'
  printf '~A\r\nB\nC' >"$OUT/H.2.1.1.0.fidonet"
  printf 'x\r\n' >"$OUT/H.2.1.2.0.fidonet"
  printf 'y' >"$OUT/H.2.1.3.0.fidonet"
  : >"$OUT/H.2.1.4.0.fidonet"
  printf 'p\r\n' >"$OUT/H.2.1.5.0.fidonet"
}
merge_bytes() {
  want_out H.2.1.1.0.fidonet '~A\r\nB\nC\r\nD\r\nD\r\n~E'
  want_out H.2.1.2.0.fidonet 'x\r\n'
  want_out H.2.1.3.0.fidonet 'y'
  want_out H.2.1.4.0.fidonet '~z\r\n'
  want_out H.2.1.5.0.fidonet 'p\r\nq'
  want_out H.2.1.6.0.fidonet 'new\r\n'
}

# stamp_files NAMES: inode, time and size of output files, their times
# set back first so that a rewrite shows.
stamp_files() {
  (cd "$OUT" && touch -d '2020-01-01 00:00' "$@" && stat -c '%n %i %Y %s' "$@") >"$T/stamps"
}
want_stamps() {
  (cd "$OUT" && stat -c '%n %i %Y %s' "$@") | compare stamps "$T/stamps"
}

case_begin "an existing destination is merged, and a second run changes nothing"
ctl "$BASIC_CTL"
merge_tree
src_mark
# A merge that adds no line leaves the file alone and is not called one.
stamp_files H.2.1.2.0.fidonet H.2.1.3.0.fidonet
hx
want_status 0
want_stamps H.2.1.2.0.fidonet H.2.1.3.0.fidonet
SUMMARY='6 of 6 hold flow files handed over (1 new, 3 merged, 2 already there)'
{ banner
  for n in 1 4 5; do merged "H.2.1.$n.0.fidonet"; done
  completion; } | want_stdout
want_stderr </dev/null
merge_bytes
all=(H.2.1.1.0.fidonet H.2.1.2.0.fidonet H.2.1.3.0.fidonet H.2.1.4.0.fidonet H.2.1.5.0.fidonet H.2.1.6.0.fidonet)
stamp_files "${all[@]}"
hx
want_status 0
SUMMARY='6 of 6 hold flow files handed over (0 new, 0 merged, 6 already there)'
{ banner; completion; } | want_stdout
want_stderr </dev/null
merge_bytes
want_stamps "${all[@]}"
want_outputs H.2.1.1.0.fidonet H.2.1.2.0.fidonet H.2.1.3.0.fidonet H.2.1.4.0.fidonet H.2.1.5.0.fidonet H.2.1.6.0.fidonet
want_src_same

case_begin "with DIAGNOSTICS the merge warning is logged, every source line echoed"
ctl "${BASIC_CTL}LOGFILE hx.log\nDIAGNOSTICS\n"
merge_tree
src_mark
hx
want_status 0
{ banner; completion; } | want_stdout
merge_bytes
sed "s/^$STAMP_RE//" "$T/hx.log" | grep -E '^(containing|WARNING)' >"$T/lines"
{ merged H.2.1.1.0.fidonet
  printf 'containing %s\n' '~A' B C D D '~E'
  printf 'containing x\n'
  printf 'containing y\n'
  merged H.2.1.4.0.fidonet; printf 'containing ~z\n'
  merged H.2.1.5.0.fidonet; printf 'containing q\n'
  printf 'containing new\n'; } | sed 's/$/\r/' | compare lines "$T/lines"
hx
want_status 0
merge_bytes
want_src_same

case_begin "sources of one run: held lines are not doubled, a list's own repeats are kept"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo '#A\nB\n'
put c/bt/outbound/00010001x.hlo '#A\nC\nC\n'
put c/bt/outbound.002/00010001.hlo 'B\r\nC\nD'
put c/bt/outbound/00010002.hlo '#F\n#F\n'
put c/bt/outbound/00010003.hlo 'old\nnew1\n'
put c/bt/outbound.002/00010003.hlo 'new1\nnew2\nnew2\n'
printf 'old\r\n' >"$OUT/H.2.1.3.0.fidonet"
src_mark
hx
want_status 0
S='C:\BT\outbound'
{ banner
  appended "$S\\00010001x.hlo" H.2.1.1.0.fidonet
  merged H.2.1.3.0.fidonet
  appended "$S.002\\00010001.hlo" H.2.1.1.0.fidonet
  appended "$S.002\\00010003.hlo" H.2.1.3.0.fidonet
  completion; } | want_stdout
want_out H.2.1.1.0.fidonet '~A\r\nB\r\nC\r\nC\r\nD'
want_out H.2.1.2.0.fidonet '~F\r\n~F\r\n'
want_out H.2.1.3.0.fidonet 'old\r\nnew1\r\nnew2\r\nnew2\r\n'
want_outputs H.2.1.1.0.fidonet H.2.1.2.0.fidonet H.2.1.3.0.fidonet
hx
want_status 0
want_out H.2.1.1.0.fidonet '~A\r\nB\r\nC\r\nC\r\nD'
want_out H.2.1.2.0.fidonet '~F\r\n~F\r\n'
want_out H.2.1.3.0.fidonet 'old\r\nnew1\r\nnew2\r\nnew2\r\n'
want_src_same

case_begin "a symbolic link at the destination is replaced, its target untouched"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo 'new\n'
put c/bt/outbound/00010002.hlo 'new\n'
printf 'precious\n' >"$T/target"
ln -s "$T/target" "$OUT/H.2.1.1.0.fidonet"
ln -s "$T/nowhere" "$OUT/H.2.1.2.0.fidonet"
src_mark
hx
want_status 0
{ banner; completion; } | want_stdout
for n in 1 2; do
  [ -L "$OUT/H.2.1.$n.0.fidonet" ] && fail "the link H.2.1.$n.0.fidonet is still there"
  want_out "H.2.1.$n.0.fidonet" 'new\r\n'
done
printf 'precious\n' | want_file target
want_no_file nowhere
want_src_same

case_begin "a directory or a FIFO at the destination is a write failure and stays"
ctl "${BASIC_CTL}LOGFILE hx.log\n"
put c/bt/outbound/00010001.hlo 'a\n'
put c/bt/outbound/00010002.hlo 'b\n'
put c/bt/outbound/00010003.hlo 'c\n'
mkdir "$OUT/H.2.1.1.0.fidonet"
printf 'inside\n' >"$OUT/H.2.1.1.0.fidonet/keep"
mkfifo "$OUT/H.2.1.2.0.fidonet"
src_mark
PREFIX=(timeout 20)
hx
want_status 6
{ banner; completion; } | want_stdout
{ printf 'Error writing %s\\H.2.1.1.0.fidonet\n' "$P"
  printf '  %s: not a regular file\n' "$OUT/H.2.1.1.0.fidonet"
  printf 'Error writing %s\\H.2.1.2.0.fidonet\n' "$P"
  printf '  %s: not a regular file\n' "$OUT/H.2.1.2.0.fidonet"
  printf 'Unable to write the output files.\n'; } | want_stderr
{ log_header
  printf '<S>Error writing %s\\H.2.1.1.0.fidonet\r\n' "$P"
  printf '<S>  %s: not a regular file\r\n' "$OUT/H.2.1.1.0.fidonet"
  printf '<S>Error writing %s\\H.2.1.2.0.fidonet\r\n' "$P"
  printf '<S>  %s: not a regular file\r\n' "$OUT/H.2.1.2.0.fidonet"
  printf '<S>C:\\BT\\outbound\\00010003.hlo -> H.2.1.3.0.fidonet (new)\r\n'
  log_footer; } | want_log hx.log
printf 'inside\n' | want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet/keep
[ -p "$OUT/H.2.1.2.0.fidonet" ] || fail "the FIFO was replaced"
want_out H.2.1.3.0.fidonet 'c\r\n'
want_src_same

# Many colliding nodes, so that two runs started together overlap.
collide_tree() {
  local i name
  mkdir -p "$T/c/bt/outbound" "$T/c/bt/outbound.002" "$T/want"
  for ((i = 1; i <= $1; i++)); do
    printf -v name '%08x' $((65536 + i))
    printf '#a%d\nb%d\n' $i $i >"$T/c/bt/outbound/$name.hlo"
    printf 'b%d\nc%d\n' $i $i >"$T/c/bt/outbound.002/$name.hlo"
    printf '~a%d\r\nb%d\r\nc%d\r\n' $i $i $i >"$T/want/H.2.1.$i.0.fidonet"
  done
}

case_begin "two runs at once on a tree with collisions: each list holds each line once"
ctl "$BASIC_CTL"
collide_tree 3000
src_mark
hx_bg() {
  (cd "$T" && exec env -i PATH=/usr/bin:/bin LC_ALL=C TZ=UTC HOLDXFER_DRIVE_C="$T/c" \
    HOLDXFER_DRIVE_D="$T/d" "$HOLDXFER" >"$T/stdout.$1" 2>"$T/stderr.$1")
  echo $? >"$T/status.$1"
}
hx_bg 1 &
first=$!
hx_bg 2 &
second=$!
wait $first $second
for n in 1 2; do
  [ "$(cat "$T/status.$n")" = 0 ] || fail "run $n ended with status $(cat "$T/status.$n")"
  [ -s "$T/stderr.$n" ] && fail "run $n wrote on standard error"
  grep -q 'Operation complete. Thank you for using HOLDXFER.$' "$T/stdout.$n" ||
    fail "run $n did not complete"
done
diff -r "$T/want" "$OUT" >"$T/diff" || { fail "the lists differ from one run's"; head -5 "$T/diff"; }
want_src_same
[ -z "$(own_temps)" ] || fail "a temporary file was left"

case_begin "a run waits for the one holding the output directory, says so on a terminal"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo 'a\n'
src_mark
for tty in 1 ''; do
  rm -f "$T/locked" "$T/released" "$OUT"/*
  flock "$OUT" sh -c 'touch "$1/locked"; sleep 2; touch "$1/released"' sh "$T" &
  holder=$!
  for _ in $(seq 100); do [ -e "$T/locked" ] && break; sleep 0.1; done
  [ -e "$T/locked" ] || fail "the test could not take the lock"
  TTY=$tty
  hx
  want_status 0
  [ -e "$T/released" ] || fail "the run did not wait for the lock (terminal: ${tty:-no})"
  wait $holder
  tr -d '\r' <"$T/stdout" >"$T/console"
  count=$(grep -cxF 'Waiting for another run on D:\plume\mailer\outbound_mail' "$T/console")
  if [ -n "$tty" ]; then
    [ "$count" = 1 ] || fail "the wait was shown $count times on a terminal"
  else
    { banner; completion; } | want_stdout
  fi
  want_out H.2.1.1.0.fidonet 'a\r\n'
done
TTY=
want_src_same

case_begin "a killed run's temporary files are removed, nothing else"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo 'a\n'
for keep in .hxf.x.tmp .hxf.1.tmp .hxf.1.2.tmp.old .hxf.12.3.TMP hxf.1.2.tmp .other; do
  printf 'keep\n' >"$OUT/$keep"
done
mkdir "$OUT/.hxf.7.8.tmp"
printf 'precious\n' >"$T/target"
ln -s "$T/target" "$OUT/.hxf.5.6.tmp"
printf 'half a copy' >"$OUT/.hxf.123.4.tmp"
printf 'half a copy' >"$OUT/.hxf.99999.0.tmp"
src_mark
hx
want_status 0
want_src_same
want_outputs .hxf.1.2.tmp.old .hxf.1.tmp .hxf.12.3.TMP .hxf.5.6.tmp .hxf.7.8.tmp .hxf.x.tmp .other H.2.1.1.0.fidonet hxf.1.2.tmp
[ -L "$OUT/.hxf.5.6.tmp" ] || fail "the link was touched"
printf 'precious\n' | want_file target
[ -d "$OUT/.hxf.7.8.tmp" ] || fail "the directory was touched"
printf 'keep\n' | want_file d/plume/mailer/outbound_mail/.hxf.x.tmp
# Also when there is nothing to copy.
printf 'half a copy' >"$OUT/.hxf.123.4.tmp"
rm -r "$T/c/bt/outbound"
hx
want_status 0
[ -e "$OUT/.hxf.123.4.tmp" ] && fail "the temporary file was kept by a run without copies"

# hx_closed REDIRECTIONS: a run with some standard streams closed.
hx_closed() {
  (cd "$T" && eval "exec env -i PATH=/usr/bin:/bin TERM=dumb LC_ALL=C TZ=UTC \
    HOLDXFER_DRIVE_C=\"\$T/c\" HOLDXFER_DRIVE_D=\"\$T/d\" \"\$HOLDXFER\" $1")
  status=$?
}

case_begin "closed standard input and output: no console text in a flow file"
ctl "$BASIC_CTL"
for ((i = 1; i <= 150; i++)); do
  printf -v name '%08x' $((65536 + i))
  put "c/bt/outbound/$name.hlo" "#a$i\n"
  put "c/bt/outbound.002/$name.hlo" "b$i\n"
done
src_mark
hx_closed '<&- >&- 2>"$T/stderr"'
want_status 0
want_stderr </dev/null
for ((i = 1; i <= 150; i++)); do
  printf '~a%d\r\nb%d\r\n' $i $i | compare "H.2.1.$i.0.fidonet" "$OUT/H.2.1.$i.0.fidonet"
done
want_src_same

case_begin "all three streams closed: errors go to the log alone, once"
ctl "${BASIC_CTL}LOGFILE hx.log\n"
put c/bt/outbound/00010001.hlo '#a\n'
put c/bt/outbound.002/00010001.hlo 'b\n'
ln -s "$T/nowhere" "$T/c/bt/outbound/00010002.hlo"
src_mark
hx_closed '<&- >&- 2>&-'
want_status 5
want_out H.2.1.1.0.fidonet '~a\r\nb\r\n'
want_outputs H.2.1.1.0.fidonet
# The warning, which no console takes, is in the log too, where it was given.
{ log_header
  printf '<S>C:\\BT\\outbound\\00010001.hlo -> H.2.1.1.0.fidonet (new)\r\n'
  printf '<S>Error opening C:\\BT\\outbound\\00010002.hlo for reading\r\n'
  printf '<S>  %s: No such file or directory\r\n' "$T/c/bt/outbound/00010002.hlo"
  printf '<S>'; appended 'C:\BT\outbound.002\00010001.hlo' H.2.1.1.0.fidonet | sed 's/$/\r/'
  printf '<S>C:\\BT\\outbound.002\\00010001.hlo -> H.2.1.1.0.fidonet (merged)\r\n'
  log_footer; } | want_log hx.log
want_src_same

case_begin "a merge reaches its destination through the directory, however long its path"
# The output directory's path is a few bytes short of the longest path the
# system takes, so its path joined with an H. name is longer than that.
long=$T/e
while [ $((${#long} + 210)) -lt 4058 ]; do long=$long/$(printf 'l%.0s' {1..200}); done
long=$long/$(printf 'm%.0s' $(seq $((4058 - ${#long} - 1))))
OUT=$long/plume/mailer/outbound_mail
mkdir -p "$OUT"
[ ${#OUT} -lt 4096 ] && [ $((${#OUT} + 18)) -gt 4095 ] || fail "the path is ${#OUT} bytes"
ctl 'ADDRESS 2\\fidonet\nOUTPUTDRIVE E:\nBINKLEYPATH C:\\BT\n'
EXTRA_ENV=(HOLDXFER_DRIVE_E="$long")
put c/bt/outbound/00010001.hlo '#a\nb\n'
put c/bt/outbound/00010002.hlo '#c\n'
(cd "$OUT" && printf 'b\r\nold\r\n' >H.2.1.1.0.fidonet)
hx
want_status 0
{ banner; merged H.2.1.1.0.fidonet | sed 's/D:/E:/'; completion; } | want_stdout
want_stderr </dev/null
(cd "$OUT" && cat H.2.1.1.0.fidonet) >"$T/merged"
printf 'b\r\nold\r\n~a\r\n' | compare merged "$T/merged"
(cd "$OUT" && cat H.2.1.2.0.fidonet) >"$T/copied"
printf '~c\r\n' | compare copied "$T/copied"
(cd "$OUT" && LC_ALL=C ls -A | paste -sd ' ') >"$T/names"
echo 'H.2.1.1.0.fidonet H.2.1.2.0.fidonet' | compare names "$T/names"

case_begin "a mailer that rewrites a list under the output directory's flock is never raced"
ctl "$BASIC_CTL"
# The other mailer marks the lines it sent, "^" to "~", by writing the list
# anew and renaming it over, all under an exclusive flock on the output
# directory; it notes each line it marked.
mark_loop() {
  while [ ! -e "$T/stop" ]; do
    flock "$OUT" sh -c '
      f=$1/H.2.1.1.0.fidonet
      [ -f "$f" ] || exit 0
      grep -a "^\^" "$f" >>"$2/marked"
      sed "s/^\^/~/" "$f" >"$1/.mailer.tmp" && mv "$1/.mailer.tmp" "$f"' sh "$OUT" "$T"
  done
}
printf '^/p/0.pkt\r\n' >"$OUT/H.2.1.1.0.fidonet"
: >"$T/marked"
mark_loop &
marker=$!
for i in $(seq 1 40); do
  put c/bt/outbound/00010001.hlo "^/p/$i.pkt\n"
  hx
  [ "$status" = 0 ] || fail "run $i ended with status $status"
done
touch "$T/stop"
wait $marker
# Every run's line once, marked or not; every line the mailer marked still
# marked.
tr -d '\r' <"$OUT/H.2.1.1.0.fidonet" | sed 's/^[~^]//' | sort -t/ -k3n >"$T/lines"
seq 0 40 | sed 's|.*|/p/&.pkt|' | compare lines "$T/lines"
[ -s "$T/marked" ] || fail "the mailer marked no line"
sed 's/^\^/~/' "$T/marked" | sort -u | while IFS= read -r line; do
  grep -aqxF -- "$line" "$OUT/H.2.1.1.0.fidonet" || fail "a mark was lost: $line"
done

case_begin "the summary: new, merged, already there, busy and failed"
ctl "${BASIC_CTL}LOGFILE hx.log\n"
put c/bt/outbound/00010001.hlo '#new\n'
put c/bt/outbound/00010002.hlo 'old\nadded\n'
printf 'old\r\n' >"$OUT/H.2.1.2.0.fidonet"
put c/bt/outbound/00010003.hlo 'held\n'
printf 'held\r\n' >"$OUT/H.2.1.3.0.fidonet"
put c/bt/outbound/00010003x.hlo 'held\n'
put c/bt/outbound/00010004.hlo 'busy\n'
put c/bt/outbound/00010004.bsy '2345\n'
mkfifo "$T/c/bt/outbound/00010005.hlo"
PREFIX=(timeout 20)
hx
want_status 5
SUMMARY='4 of 6 hold flow files handed over (1 new, 1 merged, 2 already there)'
{ banner
  merged H.2.1.2.0.fidonet
  appended 'C:\BT\outbound\00010003x.hlo' H.2.1.3.0.fidonet
  completion; } | want_stdout
sed "s/^$STAMP_RE//" "$T/hx.log" | grep -a ' hold flow files handed over' | tr -d '\r' |
  compare log.summary <(printf '%s\n' "$SUMMARY")


# A destination another program swaps for a symbolic link while it is
# merged: the link is never read through (every open of the name is made
# with O_NOFOLLOW, and the FIFO it points to is never opened); it counts as
# absent, the merge is made from nothing, and its result replaces the link.
# strace holds the run at one call on the name for two seconds, and the
# swap is made meanwhile: after the merge's first read opened the file
# (the look that follows the open finds the link: the step counts as new),
# or before the look that comes before the rename (the first read found a
# file: the step counts as merged, and is merged again).
if ! command -v strace >/dev/null; then
  echo "skipped (a destination swapped for a link): strace is not installed"
else
  while IFS='|' read -r when inject summary warned; do
    case_begin "a destination swapped for a link $when is merged over, not read through"
    ctl "$BASIC_CTL"
    put c/bt/outbound/00010002.hlo '#new\n'
    printf 'old\r\n' >"$OUT/H.2.1.2.0.fidonet"
    mkfifo "$T/fifo"
    # LeakSanitizer cannot work under a tracer.
    leaks=()
    [ -n "$SANITIZED" ] && leaks=(ASAN_OPTIONS=detect_leaks=0)
    (cd "$T" && exec env -i PATH=/usr/bin:/bin TERM=dumb LC_ALL=C TZ=UTC \
      HOLDXFER_DRIVE_C="$T/c" HOLDXFER_DRIVE_D="$T/d" "${leaks[@]}" timeout 60 \
      strace -f -qq -o "$T/trace" -P H.2.1.2.0.fidonet -e trace=openat,newfstatat \
      -e "inject=$inject" "$HOLDXFER" >"$T/stdout" 2>"$T/stderr") &
    runner=$!
    # Held open by the run, or looked at once: the held call comes next.
    held=
    for _ in $(seq 400); do
      case $inject in
        openat*) held=$(find /proc/[0-9]*/fd -lname "$OUT/H.2.1.2.0.fidonet" 2>/dev/null | head -n 1) ;;
        *) held=$(grep -m 1 newfstatat "$T/trace" 2>/dev/null) ;;
      esac
      [ -n "$held" ] && break
      sleep 0.05
    done
    [ -n "$held" ] || fail "the run never came to its destination"
    ln -s "$T/fifo" "$OUT/.swap" && mv -T "$OUT/.swap" "$OUT/H.2.1.2.0.fidonet"
    wait "$runner"
    status=$?
    want_status 0
    SUMMARY="1 of 1 hold flow files handed over ($summary)"
    { banner
      [ "$warned" = warned ] &&
        printf 'WARNING: %s\\H.2.1.2.0.fidonet existed before this run; merged\n' "$P"
      completion; } | want_stdout
    want_stderr </dev/null
    # A link left there would lead a look at its text into the FIFO.
    if [ -L "$OUT/H.2.1.2.0.fidonet" ]; then
      fail "the link still stands"
    else
      want_out H.2.1.2.0.fidonet '~new\r\n'
    fi
    [ -p "$T/fifo" ] || fail "the FIFO is gone"
    grep -q 'openat([^"]*"H.2.1.2.0.fidonet", O_RDONLY' "$T/trace" ||
      fail "the destination was never read"
    grep 'openat([^"]*"H.2.1.2.0.fidonet", O_RDONLY' "$T/trace" | grep -v O_NOFOLLOW &&
      fail "the destination was opened through a link"
  done <<'CASES'
after its first read opened it|openat:delay_exit=2000000|1 new, 0 merged, 0 already there|
before the look that precedes the rename|newfstatat:delay_enter=2000000:when=2|0 new, 1 merged, 0 already there|warned
CASES
fi

finish
