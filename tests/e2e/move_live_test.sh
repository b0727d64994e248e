# Moves on a live tree: a tosser appends lines to the lists under the busy
# flag protocol (some lines in two writes a few milliseconds apart, some
# lists created afresh), a mailer takes and drops flags of every spelling,
# and `holdxfer --move` runs again and again. Once the writers stop and one
# last move has run, every line the tosser wrote is in exactly one H. file,
# its node's, once, and no list is left behind. Then the same with two moves
# at once into two output directories.
#
# HOLDXFER_LIVE_SECONDS sets how long each part runs (default 15).
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/move_lib.sh"

LIVE=${HOLDXFER_LIVE_SECONDS:-15}
CTL_D='ADDRESS 2\\fidonet\nAKA 3\\z3\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n'
CTL_E='ADDRESS 2\\fidonet\nAKA 3\\z3\nOUTPUTDRIVE E:\nBINKLEYPATH C:\\BT\n'

# The nodes and points written to: directory under C:, the first eight
# characters of their lists' names, destination.
SLOTS=()
for n in 1 2 3 4 5 6 7 8 9 a b c; do
  SLOTS+=("bt/outbound:0001000$n:H.2.1.$((16#$n)).0.fidonet")
done
for p in 1 2 3; do SLOTS+=("bt/outbound/00010002.pnt:0000000$p:H.2.1.2.$p.fidonet"); done
SLOTS+=(bt/outbound:00a1000f:H.2.161.15.0.fidonet bt/outbound.003:00050001:H.3.5.1.0.z3
  bt/outbound.003:00050002:H.3.5.2.0.z3)

# live_tree: the directories, a list for every other slot, and the lines
# they hold noted as written.
live_tree() {
  local i slot dir base dest
  : >"$T/written"
  for i in "${!SLOTS[@]}"; do
    IFS=: read -r dir base dest <<<"${SLOTS[$i]}"
    mkdir -p "$T/c/$dir"
    [ $((i % 2)) = 0 ] || continue
    printf 'first-%d\n' "$i" >>"$T/c/$dir/$base.hlo"
    printf 'first-%d %s\n' "$i" "$dest" >>"$T/written"
  done
  mkdir -p "$T/e/plume/mailer/outbound_mail"
  chmod 755 "$T/e"
}

# tosser: until $T/stop exists, takes a random slot's flag exclusively (its
# process id, no line feed), appends a line to one of the node's lists
# (created if it is not there), notes it, and drops the flag; a taken flag
# defers the slot.
tosser() {
  set -C
  local n=0 slot dir base dest flag name line
  while [ ! -e "$T/stop" ]; do
    slot=${SLOTS[RANDOM % ${#SLOTS[@]}]}
    IFS=: read -r dir base dest <<<"$slot"
    flag=$T/c/$dir/$base.bsy
    if { printf '%s' "$BASHPID" >"$flag"; } 2>/dev/null; then
      n=$((n + 1))
      line=t$BASHPID-$n
      name=$base.hlo
      [ $((RANDOM % 4)) = 0 ] && name=${base}1.hlo
      if [ $((RANDOM % 3)) = 0 ]; then
        { printf '%s' "${line:0:3}"; sleep 0.00$((RANDOM % 5 + 1)); printf '%s\n' "${line:3}"; } \
          >>"$T/c/$dir/$name"
      else
        printf '%s\n' "$line" >>"$T/c/$dir/$name"
      fi
      printf '%s %s\n' "$line" "$dest" >>"$T/written"
      [ "$(cat "$flag" 2>/dev/null)" = "$BASHPID" ] ||
        echo "the tosser's flag $flag was taken from it" >>"$T/live.errors"
      rm -f "$flag"
    fi
  done
}

# mailer: until $T/stop exists, takes a random slot's flag in a random
# spelling exclusively, holds it a little, and drops it.
mailer() {
  set -C
  local slot dir base dest flag
  while [ ! -e "$T/stop" ]; do
    slot=${SLOTS[RANDOM % ${#SLOTS[@]}]}
    IFS=: read -r dir base dest <<<"$slot"
    case $((RANDOM % 4)) in
      0) flag=$base.bsy ;;
      1) flag=${base^^}.BSY ;;
      2) flag=$base.csy ;;
      3) flag=${base^^}.CSY ;;
    esac
    flag=$T/c/$dir/$flag
    if { printf '%s\n' "$BASHPID" >"$flag"; } 2>/dev/null; then
      sleep 0.0$((RANDOM % 3))
      [ "$(cat "$flag" 2>/dev/null)" = "$BASHPID" ] ||
        echo "the mailer's flag $flag was taken from it" >>"$T/live.errors"
      rm -f "$flag"
    fi
    sleep 0.01
  done
}

# mover TAG CTL: until $T/stop exists, runs `holdxfer --move CTL` again and
# again; each status in $T/mover.TAG.status, standard error in
# $T/mover.TAG.err.
mover() {
  local tag=$1 ctl=$2
  while [ ! -e "$T/stop" ]; do
    (cd "$T" && exec env -i PATH=/usr/bin:/bin TERM=dumb LC_ALL=C TZ=UTC HOLDXFER_DRIVE_C="$T/c" \
      HOLDXFER_DRIVE_D="$T/d" HOLDXFER_DRIVE_E="$T/e" timeout 60 "$HOLDXFER" --move "$ctl" \
      >"$T/mover.$tag.out" 2>>"$T/mover.$tag.err" </dev/null)
    echo $? >>"$T/mover.$tag.status"
  done
}

# live_run CTL-NAME...: the writers and one mover per control file for
# $LIVE seconds, then one last move into D:.
live_run() {
  local pids=() ctl
  rm -f "$T/stop"
  tosser &
  pids+=($!)
  mailer &
  pids+=($!)
  for ctl; do
    mover "${ctl%.CTL}" "$ctl" &
    pids+=($!)
  done
  sleep "$LIVE"
  touch "$T/stop"
  wait "${pids[@]}"
  hx --move D.CTL
  want_status 0
  want_stderr </dev/null
}

# live_check OUTPUT-DIR...: every written line is in exactly one H. file of
# these directories, its destination, once; no other line is there; the
# movers ended with 0 or 75 and said only that nodes were busy.
live_check() {
  local dir tag
  [ -s "$T/live.errors" ] && fail "$(head -n 3 "$T/live.errors")"
  for dir; do
    (cd "$dir" && for f in H.*; do [ -f "$f" ] && tr -d '\r' <"$f" | sed "s/\$/ $f/"; done)
  done | LC_ALL=C sort >"$T/found"
  LC_ALL=C sort "$T/written" >"$T/written.sorted"
  if ! cmp -s "$T/written.sorted" "$T/found"; then
    fail "the lines handed over are not the lines written, each once in its node's H. file"
    diff "$T/written.sorted" "$T/found" | head -n 10
  fi
  want_left
  for tag in $(cd "$T" && ls mover.*.status 2>/dev/null | sed 's/^mover\.\(.*\)\.status$/\1/'); do
    grep -vxE '0|75' "$T/mover.$tag.status" | head -n 3 | while read -r st; do
      fail "a move into $tag ended with status $st"
    done
    grep -vE '^(Node busy, not copied: .*|Some nodes are busy; run again later\.|  .*)$' "$T/mover.$tag.err" |
      head -n 3 | while IFS= read -r line; do fail "a move into $tag said: $line"; done
    printf '%s: %s moves (%s ended 0), ' "$tag" "$(wc -l <"$T/mover.$tag.status")" \
      "$(grep -cx 0 "$T/mover.$tag.status")"
  done
  printf '%s lines written\n' "$(wc -l <"$T/written")"
  [ "$(wc -l <"$T/written")" -ge 50 ] || fail "the tosser wrote too few lines to show anything"
}

case_begin "a live tree: tosser, mailer and moves, one output directory"
ctl "$CTL_D"
mv "$T/HOLDXFER.CTL" "$T/D.CTL"
live_tree
live_run D.CTL
live_check "$OUT"
[ "$(grep -cx 0 "$T/mover.D.status")" -ge 2 ] || fail "fewer than two moves ended with status 0"

case_begin "a live tree: tosser, mailer and two moves at once into two output directories"
ctl "$CTL_E"
mv "$T/HOLDXFER.CTL" "$T/E.CTL"
ctl "$CTL_D"
mv "$T/HOLDXFER.CTL" "$T/D.CTL"
live_tree
EXTRA_ENV=("HOLDXFER_DRIVE_E=$T/e")
live_run D.CTL E.CTL
live_check "$OUT" "$T/e/plume/mailer/outbound_mail"
for tag in D E; do
  [ "$(grep -cx 0 "$T/mover.$tag.status")" -ge 1 ] || fail "no move into $tag ended with status 0"
done

finish
