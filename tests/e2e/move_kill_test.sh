# A move killed at any call it makes to hand a list over (the flag's
# making, the claim's rename, the copy's link, the flushes, the removals,
# the writes) leaves every line of every list in the old outbound, in the
# output, or in both; a second move then ends as one clean move would, with
# nothing of it left behind. A trace of a clean move shows the order of the
# hand-over: each rename under the run's own flag, the tree flushed before
# the output, claims removed only after the output's flush, the tree
# flushed again after the last removal.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/move_lib.sh"

if [ -z "$HAVE_STRACE" ]; then
  echo "skipped: strace is not installed"
  finish
  exit 0
fi

# Lists in the primary outbound, in a zone's and in a point directory, two
# of one node, one merged into a destination that stands; a packet and
# another program's flag that are not the move's.
CTL="${BASIC_CTL}AKA 3\\\\z3\n"
kill_tree() {
  ctl "$CTL"
  put c/bt/outbound/00010001.hlo 'l1a\nl1b\n'
  put c/bt/outbound/00A1000F.HLO 'l2a\n^l2b\n'
  put c/bt/outbound/00a1000f1.hlo 'l3a\n'
  put c/bt/outbound/00010003.pnt/00000001.hlo 'l4a\n'
  put c/bt/outbound.003/00010004.hlo 'l5a\nl5b\n'
  put c/bt/outbound/00010009.hut 'packet\n'
  put c/bt/outbound/00010008.bsy ''
  printf 'old\r\n' >"$OUT/H.2.1.1.0.fidonet"
}
# Each line of the tree: its list, the line, its destination.
LINES=(bt/outbound/00010001.hlo:l1a:H.2.1.1.0.fidonet bt/outbound/00010001.hlo:l1b:H.2.1.1.0.fidonet
  bt/outbound/00A1000F.HLO:l2a:H.2.161.15.0.fidonet bt/outbound/00A1000F.HLO:^l2b:H.2.161.15.0.fidonet
  bt/outbound/00a1000f1.hlo:l3a:H.2.161.15.0.fidonet
  bt/outbound/00010003.pnt/00000001.hlo:l4a:H.2.1.3.1.fidonet
  bt/outbound.003/00010004.hlo:l5a:H.3.1.4.0.z3 bt/outbound.003/00010004.hlo:l5b:H.3.1.4.0.z3)
# The claims of a move of the tree: directory under C:, flow file, flag.
CLAIMS=(bt/outbound:00010001.hlo:00010001.bsy bt/outbound:00A1000F.HLO:00a1000f.bsy
  bt/outbound:00a1000f1.hlo:00a1000f.bsy bt/outbound/00010003.pnt:00000001.hlo:00000001.bsy
  bt/outbound.003:00010004.hlo:00010004.bsy)

# no_line_lost: every line is in its list (as the flow file or its claim)
# or in its destination.
no_line_lost() {
  local entry src line dest
  for entry in "${LINES[@]}"; do
    IFS=: read -r src line dest <<<"$entry"
    cat "$T/c/$src" "$T/c/$src.hxfmove" "$OUT/$dest" 2>/dev/null | tr -d '\r' | grep -qxF -- "$line" ||
      fail "the line $line of $src is in neither place"
  done
}
# the_rest_stays: what is not the move's is where it was.
the_rest_stays() {
  printf 'packet\n' | want_file c/bt/outbound/00010009.hut
  want_file c/bt/outbound/00010008.bsy </dev/null
}

# The outputs of one clean move, the reference for every killed one.
case_begin "a clean move of the tree"
kill_tree
hx --move
want_status 0
want_stderr </dev/null
want_left
the_rest_stays
tree_state "$OUT" >"$TMPROOT/clean.outputs"
printf 'old\r\nl1a\r\nl1b\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet
printf 'l2a\r\n^l2b\r\nl3a\r\n' | want_file d/plume/mailer/outbound_mail/H.2.161.15.0.fidonet

# counts MODE FILE CALL...: for each CALL, how often the busiest thread of
# a clean move makes it and how often all threads do, as "CALL N TOTAL"
# lines in FILE.
counts() {
  local mode=$1 file=$2 calls call
  shift 2
  calls=$(IFS=,; echo "$*")
  case_begin "counting the calls of a clean move ($mode)"
  kill_tree
  set_mode "$mode"
  traced "$T/trace" -e "trace=$calls"
  hx --move
  want_status 0
  for call; do
    awk -v c="$call" '$2 ~ ("^" c "\\(") { n[$1]++ }
      END { m = 0; t = 0; for (p in n) { t += n[p]; if (n[p] > m) m = n[p] }; print c, m, t }' "$T/trace"
  done >"$file"
}
# set_mode MODE: one (one worker), pool (the default workers), or
# unnamed (one worker, unnamed files refused).
set_mode() {
  PREFIX=()
  EXTRA_ENV=()
  case $1 in
    one) EXTRA_ENV=(HOLDXFER_JOBS=1) ;;
    pool) ;;
    unnamed) EXTRA_ENV=(HOLDXFER_JOBS=1); shimmed HXSHIM_NO_TMPFILE=1 ;;
  esac
}
# picks N: the call numbers to kill at, all of 1..N up to 24, else 24
# spread over them with the first and the last.
picks() {
  local n=$1 i
  if [ "$n" -le 24 ]; then
    seq 1 "$n"
  else
    for ((i = 0; i < 24; i++)); do echo $((1 + i * (n - 1) / 23)); done | uniq
  fi
}

# hx_killed ARGS: as hx, for a run that may be killed: what it leaves in
# the output directory is the next run's to clear, and the shell's notice
# of the kill is not the case's.
hx_killed() {
  # Not exec: the subshell reports the kill, into /dev/null, as a status.
  (cd "$T" && env -i PATH=/usr/bin:/bin TERM=dumb LC_ALL=C TZ=UTC HOLDXFER_DRIVE_C="$T/c" \
    HOLDXFER_DRIVE_D="$T/d" "${EXTRA_ENV[@]}" "${PREFIX[@]}" "$HOLDXFER" "$@" \
    >"$T/stdout" 2>"$T/stderr") 2>/dev/null
  status=$?
}

# removal_lines: what the next move logs of the flags and temporaries a
# killed one left, one line each, in walk order: the outbound's entries,
# its point directory's where the outbound's listing has it, the zone's;
# each directory's in listing order.
removal_lines() {
  local d f shown
  for d in outbound outbound/00010003.pnt outbound.003; do
    [ -d "$T/c/bt/$d" ] || continue
    (cd "$T/c/bt/$d" && ls -A) | LC_ALL=C sort | while IFS= read -r f; do
      [ -f "$T/c/bt/$d/$f" ] || continue
      shown="C:\\BT\\${d//\//\\}\\$f"
      if [[ $f =~ ^\.hxf\.[0-9]+\.[0-9]+\.tmp$ ]]; then
        printf 'removed %s, left by a killed run\n' "$shown"
      elif [[ $f == *.bsy ]] &&
        [[ $(cat "$T/c/bt/$d/$f"; printf x) =~ ^[0-9]+\ holdxfer\ $HOST$'\n'x$ ]]; then
        printf 'removed stale flag %s\n' "$shown"
      fi
    done
  done
}

# killed_at MODE CALL K: a move killed at the K-th CALL of a thread, then a
# second move, which logs what it removes of the first one's.
killed_at() {
  local mode=$1 call=$2 k=$3
  case_begin "killed at $call #$k ($mode), then moved again"
  kill_tree
  set_mode "$mode"
  traced /dev/null -e "trace=$call" -e "inject=$call:signal=KILL:when=$k"
  hx_killed --move
  # One worker makes the same calls each time: the kill must come.
  [ "$mode" != pool ] && [ "$status" != 137 ] && fail "the run was not killed (status $status)"
  no_line_lost
  set_mode "$mode"
  [ "$mode" = unnamed ] || EXTRA_ENV=()
  removal_lines >"$T/removals"
  ctl "${CTL}LOGFILE hx.log\n"
  hx --move
  want_status 0
  want_stderr </dev/null
  sed -n "s/^${STAMP_RE}removed /removed /p" "$T/hx.log" | tr -d '\r' >"$T/removals.logged"
  compare "removals logged" "$T/removals.logged" <"$T/removals"
  cat "$T/removals" >>"$TMPROOT/removals.all"
  tree_state "$OUT" >"$T/outputs"
  compare "outputs against a clean move's" "$T/outputs" <"$TMPROOT/clean.outputs"
  want_left
  the_rest_stays
  [ -z "$(own_temps)" ] || fail "a temporary file stands in the output directory"
}

CALLS=(openat linkat link renameat2 renameat rename syncfs fsync fdatasync unlinkat unlink write pwrite64)
MODES=(one pool)
shim_build && MODES+=(unnamed) || echo "skipped (kills with unnamed files refused): no C compiler for the preload library"
for mode in "${MODES[@]}"; do
  counts "$mode" "$TMPROOT/counts.$mode" "${CALLS[@]}"
  [ "$(awk '$1 == "renameat2" { print $3 }' "$TMPROOT/counts.$mode")" -ge "${#CLAIMS[@]}" ] ||
    fail "a clean move made fewer renameat2 calls than claims ($mode)"
  while read -r call n _ <&3; do
    [ "$n" -gt 0 ] || continue
    # The pool's threads make their calls in no fixed order: a few kills.
    if [ "$mode" = pool ]; then ks=$(picks "$n" | awk 'NR % 4 == 1'); else ks=$(picks "$n"); fi
    for k in $ks; do killed_at "$mode" "$call" "$k"; done
  done 3<"$TMPROOT/counts.$mode"
done

# The kills left both kinds somewhere: the lines above were looked at.
grep -q '^removed stale flag ' "$TMPROOT/removals.all" 2>/dev/null ||
  fail "no kill left a stale flag for the next move to log"
if [[ " ${MODES[*]} " == *" unnamed "* ]]; then
  grep -q ', left by a killed run$' "$TMPROOT/removals.all" ||
    fail "no kill left a temporary file for the next move to log"
fi

# ------------------------------------------------------ the clean order
# order_check MODE: a clean move traced; the order of its calls.
order_check() {
  local mode=$1
  case_begin "the order of a clean move's calls ($mode)"
  kill_tree
  set_mode "$mode"
  traced "$T/trace" -y -s 2048 -e trace=execve,openat,open,link,linkat,rename,renameat,renameat2,unlink,unlinkat,syncfs,fsync,fdatasync,write,pwrite64
  hx --move
  want_status 0
  want_left
  local pid
  pid=$(head -n 1 "$T/trace" | awk '{ print $1 }')
  joined_trace "$T/trace" >"$T/calls"
  local entry dir name flag in_dir r l u bad last_rename=0
  for entry in "${CLAIMS[@]}"; do
    IFS=: read -r dir name flag <<<"$entry"
    dir=$T/c/$dir
    in_dir="($dir>, \"|\"$dir/)"
    r=$(grep -nE "^renameat2\\(.*$in_dir$name\", .*$in_dir$name\\.hxfmove\", RENAME_NOREPLACE\\) *= 0" "$T/calls" |
      cut -d: -f1 | head -n 1)
    if [ -z "$r" ]; then
      fail "no renameat2 of $name to its claim with RENAME_NOREPLACE"
      continue
    fi
    [ "$r" -gt "$last_rename" ] && last_rename=$r
    # The flag: made before the rename, not removed in between, removed
    # after it before it is made again.
    read -r l u bad < <(awk -v r="$r" -v made="^link(at)?\\\\(.*$in_dir$flag\" *(, [A-Z_|0-9]+)?\\\\) *= 0$" \
      -v gone="^unlink(at)?\\\\(.*$in_dir$flag\"" '
      NR < r && $0 ~ made { l = NR; bad = 0 }
      NR < r && $0 ~ gone && l { bad = 1 }
      NR > r && !u && $0 ~ made { bad = 2 }
      NR > r && !u && $0 ~ gone && $0 ~ /= 0$/ { u = NR }
      END { print l + 0, u + 0, bad + 0 }' "$T/calls")
    [ "$l" -gt 0 ] || fail "$name was renamed without a flag $flag made before it"
    [ "$bad" = 1 ] && fail "the flag $flag was removed before $name was renamed"
    [ "$bad" = 2 ] && fail "the flag $flag was made again before it was removed after renaming $name"
    [ "$u" -gt 0 ] || fail "the flag $flag was not removed after $name was renamed"
  done
  # The flag's one line, written into the file before it had its name.
  local lines_written
  lines_written=$(grep -cE "^(p)?write(64)?\\([0-9]+<[^>]*>(\\(deleted\\))?, \"$pid holdxfer $HOST\\\\n\"" "$T/calls")
  [ "$lines_written" -ge "${#CLAIMS[@]}" ] ||
    fail "the line '$pid holdxfer $HOST' was written $lines_written times, wanted one a claim (${#CLAIMS[@]})"
  grep -E "^(p)?write(64)?\\(" "$T/calls" | grep -F ' holdxfer ' | grep -vF "\"$pid holdxfer $HOST\\n\"" |
    head -n 3 | while IFS= read -r line; do fail "a flag holds another line: $line"; done
  # The flushes.
  local root=$T/c/bt s1 s2 nroot os of first_removal last_removal last_copy done_line
  nroot=$(grep -cE "^syncfs\\([0-9]+<$root>\\) *= 0" "$T/calls")
  [ "$nroot" = 2 ] || fail "the Binkley tree was flushed $nroot times, wanted 2"
  s1=$(grep -nE "^syncfs\\([0-9]+<$root>\\)" "$T/calls" | head -n 1 | cut -d: -f1)
  s2=$(grep -nE "^syncfs\\([0-9]+<$root>\\)" "$T/calls" | tail -n 1 | cut -d: -f1)
  os=$(grep -nE "^syncfs\\([0-9]+<$OUT>\\) *= 0" "$T/calls" | head -n 1 | cut -d: -f1)
  of=$(grep -nE "^fsync\\([0-9]+<$OUT>\\) *= 0" "$T/calls" | head -n 1 | cut -d: -f1)
  first_removal=$(grep -nE '^unlink(at)?\(.*\.hxfmove"' "$T/calls" | head -n 1 | cut -d: -f1)
  last_removal=$(grep -nE '^unlink(at)?\(.*\.hxfmove"' "$T/calls" | tail -n 1 | cut -d: -f1)
  last_copy=$(grep -nE "^(link(at)?|rename(at2?)?)\\(.*($OUT>, \"|\"$OUT/)H\\.[^\"]*\"" "$T/calls" |
    tail -n 1 | cut -d: -f1)
  done_line=$(grep -nE '^write\(1<' "$T/calls" | grep -F 'Operation complete' | head -n 1 | cut -d: -f1)
  local removals
  removals=$(grep -cE '^unlink(at)?\(.*\.hxfmove"(, [^)]*)?\) *= 0' "$T/calls")
  [ "$removals" = "${#CLAIMS[@]}" ] || fail "$removals claims removed, wanted ${#CLAIMS[@]}"
  if [ -z "$s1" ] || [ -z "$os" ] || [ -z "$of" ] || [ -z "$first_removal" ] || [ -z "$last_copy" ] ||
    [ -z "$done_line" ]; then
    fail "a call is missing: tree flush '${s1:-}', output syncfs '${os:-}', output fsync '${of:-}', claim removal '${first_removal:-}', copy '${last_copy:-}', completion '${done_line:-}'"
    return 0
  fi
  [ "$last_rename" -lt "$s1" ] || fail "a claim was made after the tree's first flush"
  [ "$last_copy" -lt "$s1" ] || fail "a copy was made after the tree's first flush"
  [ "$s1" -lt "$os" ] && [ "$s1" -lt "$of" ] || fail "the output was flushed before the tree"
  [ "$os" -lt "$first_removal" ] && [ "$of" -lt "$first_removal" ] ||
    fail "a claim was removed before the output's flush"
  [ "$last_removal" -lt "$s2" ] || fail "the tree was not flushed again after the last removal"
  [ "$s2" -lt "$done_line" ] || fail "the tree's second flush came after the completion message"
}
order_check one
order_check pool

finish
