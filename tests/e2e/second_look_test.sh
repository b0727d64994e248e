# A copy run beside a tosser that writes a line in two writes under its
# node's flag: the run lists the outbound before the flag is made and reads
# the list while the line is half written. It looks again after reading a
# list that ends inside a line, and holds the list back as busy (75); no
# half line is ever handed over, and the next run hands over the whole list.
#
# The run is stopped at a known place, without timing: its standard error
# is a FIFO filled to the brim, and its first error line (a node whose flag
# stood in the listing, met just before the list) is written after the
# list was read and before it is looked at again. There the tosser acts,
# and then the FIFO is drained.
. "$(dirname "$0")/lib.sh"

O=c/bt/outbound
LIST=$O/00a1000f.hlo
DEST=H.2.161.15.0.fidonet
BUSY1='Node busy, not copied: C:\BT\outbound\00010001.hlo'
BUSY2='Node busy, not copied: C:\BT\outbound\00a1000f.hlo'
SINCE='busy since 2026-03-07 09:05'

# half_tree: a node held back by the flag the listing finds, and the list
# the tosser is writing, its last line half written.
half_tree() {
  ctl "$BASIC_CTL"
  put $O/00010001.hlo 'a\n'
  put $O/00010001.bsy '1'
  touch -d '2026-03-07 09:05' "$T/$O/00010001.bsy"
  put $LIST '^/files/one.pkt\n^/files/two-hal'
}

# blocked PID: whether the process waits in a write to its standard error.
blocked() {
  local call wchan
  read -r call <"/proc/$1/syscall" 2>/dev/null || return 1
  read -r wchan <"/proc/$1/wchan" 2>/dev/null || wchan=
  case $call in "1 0x2 "*) return 0 ;; esac
  [ "$wchan" = pipe_write ]
}

# paused_run TOSSER [JOBS]: a copy run whose standard error is a full FIFO;
# once the run waits on it, the shell command TOSSER runs in $T, then the
# FIFO is drained into $T/stderr. Sets $status.
paused_run() {
  local fifo=$T/err.fifo pid filled drain n=0
  mkfifo "$fifo"
  exec 7<>"$fifo"
  filled=$(python3 -c '
import os, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
n = 0
for size in (4096, 1):
    while True:
        try:
            n += os.write(fd, b"x" * size)
        except BlockingIOError:
            break
print(n)' "$fifo") || { fail "the FIFO could not be filled"; return; }
  (cd "$T" && exec env -i PATH=/usr/bin:/bin TERM=dumb LC_ALL=C TZ=UTC \
    HOLDXFER_DRIVE_C="$T/c" HOLDXFER_DRIVE_D="$T/d" ${2:+HOLDXFER_JOBS=$2} \
    "$HOLDXFER" >"$T/stdout" 2>"$fifo" 7>&-) &
  pid=$!
  until blocked $pid; do
    n=$((n + 1))
    if [ $n -gt 6000 ] || ! kill -0 $pid 2>/dev/null; then
      fail "the run never waited on its standard error"
      break
    fi
    sleep 0.01
  done
  (cd "$T" && eval "$1")
  cat "$fifo" >"$T/stderr.all" 7>&- &
  drain=$!
  wait $pid
  status=$?
  exec 7>&-
  wait $drain
  tail -c +$((filled + 1)) "$T/stderr.all" >"$T/stderr"
  rm -f "$fifo"
}

for jobs in 1 ''; do
  case_begin "a flag made while a half line was read: held back (jobs ${jobs:-default})"
  half_tree
  paused_run "printf 9 >$LIST.tmp && mv $LIST.tmp ${LIST%.hlo}.bsy && touch -d '2026-03-07 09:05' ${LIST%.hlo}.bsy" "$jobs"
  want_status 75
  printf '%s\n' "$BUSY1" "  $T/$O/00010001.bsy: $SINCE" "$BUSY2" "  $T/$O/00a1000f.bsy: $SINCE" \
    'Some nodes are busy; run again later.' | want_stderr
  want_outputs
  SUMMARY='0 of 2 hold flow files handed over (0 new, 0 merged, 0 already there)'
  { banner; completion; } | want_stdout
  # The tosser ends its line and drops its flag: the next run hands the
  # whole list over.
  printf 'f.pkt\n' >>"$T/$LIST"
  rm "$T/${LIST%.hlo}.bsy" "$T/$O/00010001.bsy"
  SUMMARY='2 of 2 hold flow files handed over (2 new, 0 merged, 0 already there)'
  hx
  want_status 0
  printf '^/files/one.pkt\r\n^/files/two-half.pkt\r\n' | want_file "d/plume/mailer/outbound_mail/$DEST"
done

case_begin "a line ended and the flag dropped while the list was looked at: held back"
half_tree
paused_run "printf 'f.pkt\n' >>$LIST"
want_status 75
printf '%s\n' "$BUSY1" "  $T/$O/00010001.bsy: $SINCE" "$BUSY2" \
  "  $T/$LIST: busy (it changed while it was read)" 'Some nodes are busy; run again later.' |
  want_stderr
want_outputs

case_begin "a list whose last line has no line feed and no writer: handed over as it stands"
half_tree
paused_run ":"
want_status 75
printf '%s\n' "$BUSY1" "  $T/$O/00010001.bsy: $SINCE" 'Some nodes are busy; run again later.' |
  want_stderr
printf '^/files/one.pkt\r\n^/files/two-hal' | want_file "d/plume/mailer/outbound_mail/$DEST"

finish
