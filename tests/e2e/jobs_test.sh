# The copies may be made by several workers at once, yet a run prints,
# logs, writes and returns exactly what a sequential run gives. Random
# trees from fixed seeds, each run with one worker and with eight on
# identical copies, compared byte for byte.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/random_tree.sh"

SEEDS='1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16'
if is_root; then
  UNREADABLE=1
else
  UNREADABLE=
  echo "not root: the trees have no unreadable flow files"
fi

# random_tree SEED: the tree, the control file and the output directory.
# Every fourth seed gives a clean tree, every eighth a bigger one.
random_tree() {
  RANDOM=$1
  local k diag= size=25
  CLEAN=
  [ $(($1 % 4)) = 3 ] && CLEAN=1
  [ $(($1 % 8)) = 0 ] && size=150
  [ $(($1 % 2)) = 0 ] && diag='DIAGNOSTICS\n'
  ctl "ADDRESS 2\\\\fidonet\nAKA 3\\\\z3\nAKA 10\\\\othernet\nAKA 11\\\\othernet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\\\BT\nLOGFILE D:\\\\HX.LOG\n$diag"
  random_outbounds "$T/c/bt" "$size" outbound outbound.002 outbound.003 OUTBOUND.004 \
    outbound.1000 othernet othernet.00b outbound.0fff
  for ((k = RANDOM % 4; k > 0; k--)); do
    flow_text "$OUT/H.2.$((RANDOM % 3 + 1)).$((RANDOM % 6 + 1)).0.fidonet"
    seen[merge]=1
  done
  [ $((RANDOM % 4)) = 0 ] && printf 'half' >"$OUT/.hxf.1.2.tmp"
  if [ $(($1 % 8)) = 5 ]; then
    rm -r "$T/d/plume"
    seen[no output directory]=1
  fi
  chmod 777 "$T/d"
  [ -d "$OUT" ] && chmod 777 "$OUT"
  return 0
}

# run_with JOBS: one run of the case in $T; its results under $T/result.
# With $NO_UNNAMED set, a tracer refuses every open of the output directory
# itself, unnamed files included, so the copies take temporary names.
run_with() {
  EXTRA_ENV=("HOLDXFER_JOBS=$1")
  PREFIX=()
  [ -n "$UNREADABLE" ] && PREFIX=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  if [ -n "${NO_UNNAMED:-}" ]; then
    PREFIX+=(strace -f -qq -o "$T/d/trace" -P "$OUT" -e trace=openat -e inject=openat:error=EOPNOTSUPP)
    # LeakSanitizer cannot work under a tracer.
    [ -n "$SANITIZED" ] && EXTRA_ENV+=(ASAN_OPTIONS=detect_leaks=0)
  fi
  PREFIX+=(timeout 20)
  hx
  mkdir "$T/result"
  echo "$status" >"$T/result/status"
  # The detail lines name host paths, which differ from copy to copy only
  # in the case's directory.
  sed "s|$T/|<T>/|g" "$T/stdout" >"$T/result/stdout"
  sed "s|$T/|<T>/|g" "$T/stderr" >"$T/result/stderr"
  if [ -f "$T/d/HX.LOG" ]; then
    sed "s/^$STAMP_RE/<S>/; s|$T/|<T>/|g" "$T/d/HX.LOG" >"$T/result/log"
  fi
  if [ -d "$OUT" ]; then tree_state "$OUT" >"$T/result/outputs"; fi
}

# compare_runs SEED: the case built from SEED, run with one worker and
# with eight on identical copies; the second copy is left in $T.
compare_runs() {
  random_tree "$1"
  one=$T
  cp -a "$one" "$one.eight"
  src_mark
  run_with 1
  want_src_same
  grep -q 'also maps' "$T/stdout" "$T/d/HX.LOG" 2>/dev/null && seen[collision]=1
  T=$one.eight
  OUT=$T/d/plume/mailer/outbound_mail
  src_mark
  run_with 8
  want_src_same
  if ! diff -r "$one/result" "$T/result" >"$T/diff"; then
    fail "the runs differ"
    head -20 "$T/diff"
  fi
  [ "$(cat "$T/result/status")" = 124 ] && fail "the run did not end"
  return 0
}

for seed in $SEEDS; do
  case_begin "seed $seed: one worker and eight give the same run"
  compare_runs "$seed"
  [ -n "$CLEAN" ] && [ "$(cat "$T/result/status")" = 0 ] && seen[clean]=1
done

if ! command -v strace >/dev/null 2>&1; then
  echo "skipped (copies under temporary names): strace is not installed"
else
  NO_UNNAMED=1
  for seed in 3 8 12; do
    case_begin "seed $seed, no unnamed files: one worker and eight give the same run"
    compare_runs "$seed"
    # With threads the tracer may split a call over two lines.
    { grep -q 'O_TMPFILE' "$T/d/trace" && grep -q 'EOPNOTSUPP.*INJECTED' "$T/d/trace"; } ||
      fail "unnamed files were not refused"
    grep -q 'H\.' "$T/result/outputs" || fail "no copy was made"
  done
  NO_UNNAMED=
fi

case_begin "descriptors do not grow with the tree: 1500 copies under a limit of 128"
ctl "$BASIC_CTL"
mkdir -p "$T/c/bt/outbound"
for ((i = 1; i <= 1500; i++)); do
  printf -v name '%08x' $((65536 + i))
  printf '#F%d\n' $i >"$T/c/bt/outbound/$name.hlo"
done
LIMITS="ulimit -n 128"
for jobs in 1 8; do
  rm -f "$OUT"/*
  EXTRA_ENV=("HOLDXFER_JOBS=$jobs")
  hx
  want_status 0
  { banner; completion; } | want_stdout
  want_stderr </dev/null
  [ "$(ls "$OUT" | wc -l)" = 1500 ] || fail "$(ls "$OUT" | wc -l) copies with $jobs workers"
  printf '~F1500\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.1500.0.fidonet
done
LIMITS=

# Failures in the middle of a run end it the same way whatever the workers.
P='D:\plume\mailer\outbound_mail'
case_begin "disk full on two copies: the same end with one worker and eight"
ctl "$BASIC_CTL"
put c/bt/outbound/00010001.hlo '#first\n'
for i in 2 3 4 5 6 7 8 9; do put "c/bt/outbound/0001000$i.hlo" "small $i\n"; done
head -c 300000 /dev/zero | tr '\0' 'a' >"$T/c/bt/outbound/0001000a.hlo"
mkdir -p "$T/c/bt/outbound.002"
head -c 300000 /dev/zero | tr '\0' 'b' >"$T/c/bt/outbound.002/00010001.hlo"
LIMITS="trap '' XFSZ; ulimit -f 200"
for jobs in 1 8; do
  rm -f "$OUT"/*
  EXTRA_ENV=("HOLDXFER_JOBS=$jobs")
  hx
  want_status 6
  { banner
    printf 'WARNING: C:\\BT\\outbound.002\\00010001.hlo also maps to %s\\H.2.1.1.0.fidonet; appended\n' "$P"
    completion; } | want_stdout
  printf 'Error writing %s\\%s\n  %s: File too large\n' \
    "$P" H.2.1.10.0.fidonet "$OUT/H.2.1.10.0.fidonet" "$P" H.2.1.1.0.fidonet "$OUT/H.2.1.1.0.fidonet" |
    { cat; printf 'Unable to write the output files.\n'; } | want_stderr
  want_outputs H.2.1.1.0.fidonet H.2.1.2.0.fidonet H.2.1.3.0.fidonet H.2.1.4.0.fidonet \
    H.2.1.5.0.fidonet H.2.1.6.0.fidonet H.2.1.7.0.fidonet H.2.1.8.0.fidonet H.2.1.9.0.fidonet
  printf '~first\r\n' | want_file d/plume/mailer/outbound_mail/H.2.1.1.0.fidonet
done
LIMITS=

case_begin "memory exhausted: the same end with one worker and eight"
if [ -n "$SANITIZED" ]; then
  echo "skipped under the sanitizers"
else
  ctl "${BASIC_CTL}LOGFILE hx.log\n"
  mkdir -p "$T/c/bt/outbound"
  long=$(head -c 200 /dev/zero | tr '\0' 'n')
  (cd "$T/c/bt/outbound" && seq 1 100000 | sed "s/^/$long/" | xargs touch)
  LIMITS="ulimit -v 12000"
  for jobs in 1 8; do
    rm -f "$T/hx.log"
    EXTRA_ENV=("HOLDXFER_JOBS=$jobs")
    hx
    want_status 255
    banner | want_stdout
    printf 'malloc() failure :-(\n' | want_stderr
    log_header | want_log hx.log
  done
  rm -rf "$T/c/bt"
fi

[ "${seen[clean]:-}" = 1 ] || { CASE="the seeds"; fail "no clean tree ended with status 0"; }
for feature in busy left point unopenable fifo merge collision 'no output directory' ${UNREADABLE:+unreadable}; do
  [ -n "${seen[$feature]:-}" ] || { CASE="the seeds"; fail "no tree had: $feature"; }
done

finish
