#!/bin/sh
# Holds the converter against a plain copy of the same hold files followed by
# sync, all in one run so that the ratios are measured side by side:
#
# - for N = 1 000, 10 000 and 100 000 hold flow files, on all processors and
#   on two (taskset -c 0,1 for every command): the converter with its default
#   number of jobs, the same binary with HOLDXFER_JOBS=1, and `cp -r` of the
#   hold-only tree followed by `sync` (timed together), and the floor
#   (bench/floor.cpp: the same walk and the kernel's calls for the same
#   copies from as many threads, then syncfs and fsync, and nothing else);
#   the converter's time is its whole process, its own flush to disk
#   included;
# - at the middle and the largest N, on all processors and on two, the move
#   (--move) beside the move floor (bench/floor.cpp --move: the same walk and
#   only the calls the move's protocol makes for each hold flow file, the
#   flushes in the move's order, the claims removed from the same threads,
#   each phase timed; the converter's phases are timed from outside by
#   bench/phases.c, preloaded into its timed moves); each timed move, the converter's or the floor's,
#   starts from a fresh tree (new directories holding links to the
#   generator's files) made before the untimed sync, and must leave no hold
#   flow file or claim behind; the move's time over the copy run's is shown
#   too, without a goal: removing the files is the price of a move;
# - DIAGNOSTICS on beside off at 10 000;
# - for the default: peak resident memory and system calls per copied file
#   (strace -f -c, all threads; the calls of a run over an empty tree are
#   the fixed part and are also shown subtracted);
# - one flow file of 1 GiB against cp of it followed by sync;
# - 2 000 hold flow files that all map to one destination against 2 000 that
#   map to 2 000 destinations (the merge must stay linear), with the default
#   jobs and, for comparison, HOLDXFER_JOBS=1;
# - 10 000 empty hold flow files and 1 000 whose last line has no line feed,
#   in one directory, on all processors and on two: a copy run looks again
#   at each of the 1 000 after reading it (its node's flags, the list), and
#   at none of the others;
# - at the largest N, a tree whose every line a TRANSLATE line maps to a
#   file of this host (300 directories of 100 files, named in lower case
#   where the lists write upper case), copied with that TRANSLATE line (tr)
#   and without it (hx), side by side: the ratio with its spread, and the
#   peak memory of both.
#
# Within each case the variants take turns (round-robin, each round starting
# one further along), after one warm-up round; figures are medians. Every
# timed run starts with a fresh output directory and an untimed `sync`, so no
# run pays for the previous one's writeback, and must end with status 0.
# The goals are printed beside the figures, PASS or MISS.
#
# Usage: bench/run.sh [RUNS]        (default 5 rounds; about half an hour,
#                                   20 minutes with BENCH_SIZES=100000)
#   BENCH_DIR=DIR    scratch place (default /tmp/holdxfer-bench), removed after
#   BENCH_QUICK=1    a quick check of the runner: N = 100, 1 000, 10 000, a
#                    64 MiB flow file, 200 merged files, 1 round by default
#   BENCH_ONLY=translate  only the translated copy, at the largest N
#   BENCH_SIZES="N..." these numbers of hold files instead, smallest first
#                    (e.g. BENCH_SIZES=100000 for the largest alone); the
#                    first, middle and last take the parts of 1 000, 10 000
#                    and 100 000 (DIAGNOSTICS is timed at the middle one), so
#                    with one size the comparisons between sizes give 1
#   BENCH_BEFORE=BINARY an earlier build of the converter, timed in turn
#                    beside this one in every copy case (hb), with this
#                    build's time over the earlier one's in each round
#   BENCH_COPY_ONLY=1 the copy cases alone: for each size the converter, its
#                    jobs=1, cp -r and the floor (and BENCH_BEFORE), and the
#                    tree of empty and unended lists; no move, DIAGNOSTICS,
#                    memory, calls, big file, merge or translated tree, and
#                    no goals
#   BENCH_LOG=1      every run of the converter also writes a log
#                    (LOGFILE D:\HOLDXFER.LOG), as a scheduled run does
set -eu
quick=${BENCH_QUICK:-0}
if [ "$quick" = 1 ]; then
  sizes="100 1000 10000" big_mib=64 merge_n=200 runs=${1:-1}
else
  sizes="1000 10000 100000" big_mib=1024 merge_n=2000 runs=${1:-5}
fi
sizes=${BENCH_SIZES:-$sizes}
copy_only=${BENCH_COPY_ONLY:-0}
before=${BENCH_BEFORE:-}
if [ -n "$before" ]; then
  case $before in /*) ;; *) before=$PWD/$before ;; esac
  [ -x "$before" ] || { echo "$0: BENCH_BEFORE: $before is no program" >&2; exit 2; }
fi
unended_n=10000
[ "$quick" = 1 ] && unended_n=1000
case $runs in '' | *[!0-9]* | 0) echo "usage: $0 [RUNS]  (RUNS a positive number)" >&2; exit 2 ;; esac
for n in $sizes; do
  case $n in *[!0-9]* | 0*) echo "$0: BENCH_SIZES: $n is not a positive number" >&2; exit 2 ;; esac
done
set -- $sizes
[ $# -ge 1 ] || { echo "$0: BENCH_SIZES names no size" >&2; exit 2; }
n_small=$1
eval "n_mid=\${$((($# + 1) / 2))} n_large=\${$#}"

top=$(cd "$(dirname "$0")/.." && pwd)
work=${BENCH_DIR:-/tmp/holdxfer-bench}
build=$top/build-bench
jobs=$(nproc 2>/dev/null || echo 2)
rm_jobs=$((jobs < 16 ? jobs : 16))
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DHOLDXFER_BENCH=ON \
  -DHOLDXFER_TESTS=OFF >/dev/null
cmake --build "$build" --target holdxfer holdxfer_gen_tree holdxfer_timed holdxfer_floor \
  holdxfer_phases -j "$jobs" >/dev/null
hx=$build/holdxfer
floor=$build/bench/holdxfer_floor
gen=$build/bench/holdxfer_gen_tree
timed=$build/bench/holdxfer_timed
phases=$build/bench/holdxfer_phases.so
unset HOLDXFER_JOBS
command -v strace >/dev/null || { echo "bench: strace is needed" >&2; exit 2; }
command -v taskset >/dev/null || { echo "bench: taskset is needed" >&2; exit 2; }
rm -rf "$work"
mkdir -p "$work"

note() { printf '%s\n' "$*" >&2; }
die() { printf 'bench: FAILED: %s\n' "$*" >&2; exit 1; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# calc FORMAT EXPRESSION: the expression worked out by awk, printed with FORMAT.
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
# verdict VALUE LIMIT: PASS when VALUE <= LIMIT.
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "PASS" : "MISS" }'; }

# pinned CPUS CMD...: CMD on every processor (all) or on processors 0 and 1 (2).
pinned() {
  c=$1
  shift
  if [ "$c" = all ]; then "$@"; else taskset -c 0,1 "$@"; fi
}

# remove PATH...: rm -rf, with the files unlinked by several processes at
# once: on this machine one process unlinking 100 000 files takes longer
# than the converter takes to copy them.
remove() {
  for p; do
    [ -d "$p" ] && find "$p" -type f -print0 | xargs -0 -r -P "$rm_jobs" -n 2000 rm -f
    rm -rf "$p"
  done
}

# logged DIR: with BENCH_LOG=1, the control files of DIR also name a log
# on D:, which fresh removes with the output.
logged() {
  [ "${BENCH_LOG:-0}" = 1 ] || return 0
  printf 'LOGFILE D:\\HOLDXFER.LOG\n' >>"$1/holdxfer.ctl"
}

# fresh DIR: an empty output directory for the next run, nothing else.
fresh() {
  remove "$1/d" "$1/cpout"
  mkdir -p "$1/d/plume/mailer/outbound_mail"
}

# failed DIR WHAT STATUS: the end of the run's output, then stop.
failed() {
  note "--- standard output (last lines):"; tail -n 20 "$1/stdout" >&2 || true
  note "--- standard error (last lines):"; tail -n 20 "$1/stderr" >&2 || true
  die "$2 in $1 ended with status $3"
}

# renew DIR: the tree of DIR made again as the generator made it, for a
# move to take away: new directories, the generator's files linked into
# them (DIR/c.orig keeps them; the move renames and removes names only).
renew() {
  remove "$1/c"
  cp -al "$1/c.orig" "$1/c"
}

# run_case KIND CPUS DIR: one timed run of KIND (hx: default jobs, hb: the
# earlier build's, j1: HOLDXFER_JOBS=1, diag: DIAGNOSTICS on, tr: the
# TRANSLATE line of the translated tree, cp: cp -r and sync, fl: the floor,
# its default threads as the converter's, mv: the move, default jobs, mf:
# the move floor, its default threads; both moves on a tree no run has
# moved) on a fresh output directory after an untimed sync; sets run_ns
# and run_kib.
run_case() {
  k=$1 c=$2 d=$3
  fresh "$d"
  sync
  rep=$d/report
  rm -f "$rep"
  case $k in
    hx) (cd "$d" && pinned "$c" env $(cat env) "$timed" "$rep" "$hx" holdxfer.ctl) ;;
    hb) (cd "$d" && pinned "$c" env $(cat env) "$timed" "$rep" "$before" holdxfer.ctl) ;;
    j1) (cd "$d" && pinned "$c" env $(cat env) HOLDXFER_JOBS=1 "$timed" "$rep" "$hx" holdxfer.ctl) ;;
    diag) (cd "$d" && pinned "$c" env $(cat env) "$timed" "$rep" "$hx" holdxfer-diag.ctl) ;;
    tr) (cd "$d" && pinned "$c" env $(cat env) "$timed" "$rep" "$hx" holdxfer-translate.ctl) ;;
    cp) pinned "$c" "$timed" "$rep" cp -r "$d/holdonly" "$d/cpout" \; sync ;;
    fl) pinned "$c" "$timed" "$rep" "$floor" "$d/c/bt" "$d/d/plume/mailer/outbound_mail" ;;
    mv) rm -f "$d/phases"
      (cd "$d" && pinned "$c" env $(cat env) LD_PRELOAD="$phases" HXPHASE_OUT="$d/phases" \
        "$timed" "$rep" "$hx" --move holdxfer.ctl) ;;
    mf) pinned "$c" "$timed" "$rep" "$floor" --move "$d/c/bt" "$d/d/plume/mailer/outbound_mail" ;;
    *) die "unknown kind $k" ;;
  esac >"$d/stdout" 2>"$d/stderr" || true
  [ -s "$rep" ] || failed "$d" "$k on $c processors" "unknown (no report)"
  read -r run_ns run_status run_kib <"$rep"
  [ "$run_status" = 0 ] || failed "$d" "$k on $c processors" "$run_status"
}

# check_output DIR [KIND]: the converter wrote exactly the destinations
# expected (DIR/expect), and nothing else (no temporary file left); after a
# move, no hold flow file or claim is left in the tree.
check_output() {
  got=$(ls -A "$1/d/plume/mailer/outbound_mail" | wc -l)
  [ "$got" -eq "$(cat "$1/expect")" ] ||
    die "$1: $got files in the output directory, $(cat "$1/expect") expected"
  # Every translated line names a file of this host.
  if [ "${2:-}" = tr ] && grep -q 'do not exist\|no TRANSLATE line maps' "$1/stdout"; then
    die "$1: a translated line names no file: $(grep 'WARNING' "$1/stdout" | head -n 2)"
  fi
  if [ "${2:-}" = mv ] || [ "${2:-}" = mf ]; then
    left=$(find "$1/c" -type f \( -iname '*.hlo' -o -name '*.hxfmove' \) | wc -l)
    [ "$left" -eq 0 ] || die "$1: the move left $left hold flow files or claims"
  fi
}

# The phases the move floor prints, in its order, and those bench/phases.c
# writes for the converter's move (the converter's walk, and its start, are
# inside its claim_copy: the library sees only the flushes and removals).
floor_phases="walk claim_copy flush_tree flush_output remove flush_last"
move_phases="claim_copy flush_tree flush_output remove flush_last"

# rounds ROUNDS VARIANT...: one warm-up round, then ROUNDS rounds, each
# running every VARIANT (KIND:CPUS:DIR) once, in turn, each round starting
# one further along; the times of the timed rounds go to
# $work/t.NAME.KIND.CPUS, NAME being DIR's last component, and the moves'
# phases to $work/p.NAME.KIND.CPUS.PHASE.
rounds() {
  nr=$1
  shift
  nv=$#
  for v; do
    IFS=: read -r k c d <<EOF
$v
EOF
    : >"$work/t.${d##*/}.$k.$c"
    case $k in
      mf) for ph in $floor_phases; do : >"$work/p.${d##*/}.$k.$c.$ph"; done ;;
      mv) for ph in $move_phases; do : >"$work/p.${d##*/}.$k.$c.$ph"; done ;;
    esac
  done
  r=0
  while [ $r -le "$nr" ]; do
    i=0
    while [ $i -lt "$nv" ]; do
      eval "v=\${$(((r + i) % nv + 1))}"
      IFS=: read -r k c d <<EOF
$v
EOF
      run_case "$k" "$c" "$d"
      if [ $r -eq 0 ]; then
        [ "$k" = cp ] || check_output "$d" "$k"
      else
        echo "$run_ns" >>"$work/t.${d##*/}.$k.$c"
        case $k in
          mf) while read -r ph ns; do echo "$ns" >>"$work/p.${d##*/}.$k.$c.$ph"; done <"$d/stdout" ;;
          mv)
            for ph in $move_phases; do
              ns=$(awk -v p="$ph" '$1 == p { print $2 }' "$d/phases" 2>/dev/null)
              [ -n "$ns" ] || die "$d: no $ph in the move's phases (bench/phases.c)"
              echo "$ns" >>"$work/p.${d##*/}.$k.$c.$ph"
            done ;;
        esac
      fi
      # The next run, of any kind, finds the whole tree again.
      case $k in mv | mf) renew "$d" ;; esac
      i=$((i + 1))
    done
    r=$((r + 1))
  done
}

# med NAME KIND CPUS: the median time in ns.
med() { median <"$work/t.$1.$2.$3"; }
# spread NAME KIND CPUS: the slowest timed run over the fastest.
spread() { sort -n "$work/t.$1.$2.$3" | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f", hi / lo }'; }

# peak_kib CPUS DIR [CTL]: the converter's peak resident set in KiB, run
# with the control file CTL (holdxfer.ctl).
peak_kib() {
  fresh "$2"
  st=0
  ctl=${3:-holdxfer.ctl}
  if [ -x /usr/bin/time ]; then
    (cd "$2" && pinned "$1" env $(cat env) /usr/bin/time -f %M -o "$2/rss" "$hx" "$ctl") \
      >"$2/stdout" 2>"$2/stderr" || st=$?
    [ $st -eq 0 ] || failed "$2" "the peak memory run on $1 processors" $st
    tail -n 1 "$2/rss"
  else
    (cd "$2" && pinned "$1" env $(cat env) "$timed" "$2/rss" "$hx" "$ctl") \
      >"$2/stdout" 2>"$2/stderr" || st=$?
    [ $st -eq 0 ] || failed "$2" "the peak memory run on $1 processors" $st
    awk '{ print $3 }' "$2/rss"
  fi
}

# trace CPUS DIR: the converter under strace -f -c; the summary in DIR/strace.
trace() {
  fresh "$2"
  st=0
  (cd "$2" && pinned "$1" strace -f -c -q -o "$2/strace" env $(cat env) "$hx" holdxfer.ctl) \
    >"$2/stdout" 2>"$2/stderr" || st=$?
  [ $st -eq 0 ] || failed "$2" "the strace run on $1 processors" $st
}
total_calls() { awk '$NF == "total" { print $4 }' "$1"; }
# Threads started: clone and clone3 calls.
threads_started() { awk '$NF == "clone" || $NF == "clone3" { n += $4 } END { print n + 0 }' "$1"; }
# top_calls FILE N: the six most frequent calls, per copied file.
top_calls() {
  awk -v n="$2" '$NF != "total" && $4 ~ /^[0-9]+$/ { print $4, $NF }' "$1" | sort -rn | head -n 6 |
    awk -v n="$2" '{ printf "%s%s %.2f", (NR > 1 ? ", " : ""), $2, $1 / n }'
}

# per_round NAME KIND KIND CPUS: the first kind's time over the second's in
# each timed round (the two ran side by side), as "median lowest highest".
per_round() {
  paste "$work/t.$1.$2.$4" "$work/t.$1.$3.$4" | awk '{ printf "%.3f\n", $1 / $2 }' |
    sort -n | awk '{ v[NR] = $1 } END {
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'
}

# The translated copy at the largest N: tr beside hx on the same tree.
translated_part() {
  note "bench: $n_large hold flow files, every line translated"
  d=$work/tr
  "$gen" --translated "$d" "$n_large" 4 1
  echo "$n_large" >"$d/expect"
  rounds "$runs" hx:all:$d tr:all:$d
  kib_tr_hx=$(peak_kib all "$d")
  kib_tr=$(peak_kib all "$d" holdxfer-translate.ctl)
  set -- $(per_round tr tr hx all)
  tr_med=$1 tr_lo=$2 tr_hi=$3
  remove "$d"
}
translated_lines() {
  printf 'N=%s every line translated (tr) beside the same copy without TRANSLATE (hx):\n' "$n_large"
  printf '  tr %s us/f, hx %s us/f; tr / hx %s (rounds %s-%s; slowest / fastest tr %s, hx %s)\n' \
    "$(calc %.2f "$(med tr tr all) / $n_large / 1000")" \
    "$(calc %.2f "$(med tr hx all) / $n_large / 1000")" "$tr_med" "$tr_lo" "$tr_hi" \
    "$(spread tr tr all)" "$(spread tr hx all)"
  printf '  peak RSS: tr %s MiB, hx %s MiB\n' "$(calc %.1f "$kib_tr / 1024")" \
    "$(calc %.1f "$kib_tr_hx / 1024")"
}
translated_goal() {
  printf '  %-4s %-50s %8s  (goal <= %s)\n' "$(verdict "$tr_med" 1.10)" \
    "N=$n_large translated / untranslated copy" "$tr_med" 1.10
}

note "bench: building done; scratch in $work; $runs rounds after one warm-up"
if [ "${BENCH_ONLY:-}" = translate ]; then
  translated_part
  printf 'machine: %s, %s processors; rounds: %s after one warm-up, medians\n' \
    "$(uname -srm)" "$(nproc)" "$runs"
  translated_lines
  printf '\ngoals:\n'
  translated_goal
  remove "$work"
  exit 0
fi
load_start=$(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || echo unknown)

# The fixed calls of a run: an empty tree.
if [ "$copy_only" != 1 ]; then
  "$gen" "$work/empty" 0 >/dev/null
  logged "$work/empty"
  echo 0 >"$work/empty/expect"
  for c in all 2; do
    trace $c "$work/empty"
    v=$(total_calls "$work/empty/strace")
    eval "fixed_$c=$v"
  done
fi

for n in $sizes; do
  note "bench: N = $n"
  d=$work/n$n
  "$gen" "$d" "$n" 4 1
  logged "$d"
  moves=0
  { [ "$n" = "$n_mid" ] || [ "$n" = "$n_large" ]; } && [ "$copy_only" != 1 ] && moves=1
  [ $moves = 1 ] && cp -al "$d/c" "$d/c.orig"
  echo "$n" >"$d/expect"
  set -- hx:all:$d j1:all:$d cp:all:$d fl:all:$d hx:2:$d j1:2:$d cp:2:$d fl:2:$d
  [ -n "$before" ] && set -- "$@" hb:all:$d hb:2:$d
  [ $moves = 1 ] && set -- "$@" mv:all:$d mf:all:$d mv:2:$d mf:2:$d
  [ "$n" = "$n_mid" ] && [ "$copy_only" != 1 ] && set -- "$@" diag:all:$d diag:2:$d
  rounds "$runs" "$@"
  [ "$copy_only" = 1 ] && { remove "$d"; continue; }
  for c in all 2; do
    v=$(peak_kib $c "$d")
    eval "kib_${n}_$c=$v"
    trace $c "$d"
    cp "$d/strace" "$work/strace.$n.$c"
    v=$(total_calls "$d/strace")
    eval "calls_${n}_$c=$v"
    v=$(threads_started "$d/strace")
    eval "threads_${n}_$c=$v"
  done
  remove "$d"
done

note "bench: $unended_n empty hold flow files and $((unended_n / 10)) without a last line feed"
d=$work/unended
"$gen" --unended "$d" $unended_n 4 9
logged "$d"
echo $((unended_n + unended_n / 10)) >"$d/expect"
set -- hx:all:$d hx:2:$d
[ -n "$before" ] && set -- "$@" hb:all:$d hb:2:$d
rounds "$runs" "$@"
remove "$d"
unended_files=$((unended_n + unended_n / 10))

# before_after NAME CPUS: the line that holds this build against the earlier.
before_after() {
  printf '  before (BENCH_BEFORE) %s us/f, this build / before %s (per round: %s)\n' \
    "$(calc %.2f "$(med "$1" hb "$2") / $3 / 1000")" \
    "$(calc %.3f "$(med "$1" hx "$2") / $(med "$1" hb "$2")")" "$(per_round "$1" hx hb "$2")"
}
# unended_lines: the tree of empty and unended lists, this build and before.
unended_lines() {
  for c in all 2; do
    printf 'cpus %-3s %s empty lists and %s without a last line feed in one directory: hx %s us/f (slowest / fastest %s)\n' \
      "$c" "$unended_n" "$((unended_n / 10))" \
      "$(calc %.2f "$(med unended hx $c) / $unended_files / 1000")" "$(spread unended hx $c)"
    if [ -n "$before" ]; then before_after unended $c $unended_files; fi
  done
  return 0
}

if [ "$copy_only" = 1 ]; then
  us() { calc %.2f "$1 / $2 / 1000"; }
  printf 'machine: %s, %s processors; load average at the start %s, at the end %s\n' \
    "$(uname -srm)" "$(nproc)" "$load_start" "$(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null)"
  printf 'program: %s; copy cases only, %s rounds after one warm-up, medians\n' \
    "$(git -C "$top" log -1 --format='%h %s' 2>/dev/null || echo 'not a git tree')" "$runs"
  for n in $sizes; do
    for c in all 2; do
      printf 'N=%s cpus %-3s hx %s us/f, j1 %s, cp %s, fl %s; hx/cp %s, hx/fl %s; hx slowest / fastest %s\n' \
        "$n" "$c" "$(us "$(med n$n hx $c)" "$n")" "$(us "$(med n$n j1 $c)" "$n")" \
        "$(us "$(med n$n cp $c)" "$n")" "$(us "$(med n$n fl $c)" "$n")" \
        "$(calc %.3f "$(med n$n hx $c) / $(med n$n cp $c)")" \
        "$(calc %.3f "$(med n$n hx $c) / $(med n$n fl $c)")" "$(spread n$n hx $c)"
      if [ -n "$before" ]; then before_after n$n $c "$n"; fi
    done
  done
  unended_lines
  remove "$work"
  exit 0
fi

note "bench: one flow file of $big_mib MiB"
d=$work/big
mkdir -p "$d/c/bt/outbound" "$d/holdonly/outbound"
yes '#C:\FILES\OUT\SOMEFILE.ZIP' | head -c $((big_mib * 1048576)) >"$d/c/bt/outbound/00010001.hlo"
ln "$d/c/bt/outbound/00010001.hlo" "$d/holdonly/outbound/00010001.hlo"
printf 'ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n' >"$d/holdxfer.ctl"
logged "$d"
printf 'HOLDXFER_DRIVE_C=%s/c\nHOLDXFER_DRIVE_D=%s/d\n' "$d" "$d" >"$d/env"
echo 1 >"$d/expect"
big_runs=$((runs < 3 ? runs : 3))
rounds $big_runs hx:all:$d cp:all:$d
kib_big=$(peak_kib all "$d")
remove "$d"

note "bench: $merge_n hold flow files to one destination and to $merge_n"
"$gen" --merge "$work/merge" $merge_n 4 7
logged "$work/merge"
echo 1 >"$work/merge/expect"
"$gen" --flat "$work/flat" $merge_n 4 7
logged "$work/flat"
echo $merge_n >"$work/flat/expect"
rounds "$runs" hx:all:"$work/merge" hx:all:"$work/flat" j1:all:"$work/merge" j1:all:"$work/flat"
remove "$work/merge" "$work/flat"

translated_part

# ---------------------------------------------------------------- the table
us() { calc %.2f "$1 / $2 / 1000"; }
mib() { calc %.1f "$1 / 1024"; }
# get NAME: the value of the variable NAME.
get() { eval "printf '%s' \"\$$1\""; }

printf 'machine: %s, %s processors, %s\n' "$(uname -srm)" "$(nproc)" \
  "$(awk '/model name/ { sub(/.*: /, ""); print; exit }' /proc/cpuinfo)"
printf 'file system of %s: %s; load average at the start %s, at the end %s\n' "$work" \
  "$(df -T "$work" | awk 'NR == 2 { print $2 }')" "$load_start" \
  "$(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || echo unknown)"
printf 'program: %s (%s)\n' "$("$hx" --version | head -n 1 | sed 's/ Copyright.*//')" \
  "$(git -C "$top" log -1 --format='%h %s' 2>/dev/null || echo 'not a git tree')"
printf 'rounds: %s after one warm-up, variants in turn, medians; sync before every timed run%s\n' \
  "$runs" "$([ "$quick" = 1 ] && echo '; QUICK MODE, not the sizes of the goals' || true)"
printf 'hx = converter, default jobs (its time includes its own sync); j1 = HOLDXFER_JOBS=1;\n'
printf 'cp = cp -r of the hold files, then sync; cpus 2 = taskset -c 0,1 for every command;\n'
printf 'fl = the floor: the walk and the kernel calls of the same copies alone (bench/floor.cpp);\n'
printf 'peak RSS by %s; system calls by strace -f -c, all threads\n\n' \
  "$([ -x /usr/bin/time ] && echo '/usr/bin/time -f %M' || echo 'wait4 (bench/timed_exec.cpp)')"
printf '%7s %4s %8s %8s %8s %8s %6s %6s %8s %7s %7s %7s\n' \
  N cpus "hx us/f" "j1 us/f" "cp us/f" "fl us/f" hx/cp hx/j1 "peak MiB" calls/f "net c/f" threads
for n in $sizes; do
  for c in all 2; do
    hx_ns=$(med n$n hx $c) j1_ns=$(med n$n j1 $c) cp_ns=$(med n$n cp $c) fl_ns=$(med n$n fl $c)
    calls=$(get calls_${n}_$c) fixed=$(get fixed_$c)
    eval "hx_${n}_$c=$hx_ns"
    eval "hxcp_${n}_$c=$(calc %.3f "$hx_ns / $cp_ns")"
    eval "hxj1_${n}_$c=$(calc %.3f "$hx_ns / $j1_ns")"
    eval "fl_${n}_$c=$fl_ns hxfl_${n}_$c=$(calc %.3f "$hx_ns / $fl_ns")"
    eval "net_${n}_$c=$(calc %.2f "($calls - $fixed) / $n")"
    printf '%7d %4s %8s %8s %8s %8s %6s %6s %8s %7s %7s %7s\n' "$n" "$c" \
      "$(us "$hx_ns" "$n")" "$(us "$j1_ns" "$n")" "$(us "$cp_ns" "$n")" "$(us "$fl_ns" "$n")" \
      "$(get hxcp_${n}_$c)" "$(get hxj1_${n}_$c)" "$(mib "$(get kib_${n}_$c)")" \
      "$(calc %.2f "$calls / $n")" "$(get net_${n}_$c)" "$(get threads_${n}_$c)"
  done
done
printf '(us/f: microseconds per hold flow file; calls/f: system calls of the whole run per\n'
printf ' copied file; net c/f: the same less the %s (all) / %s (2) calls of a run over an\n' \
  "$fixed_all" "$fixed_2"
printf ' empty tree; threads: clone calls)\n\n'
for c in all 2; do
  pf=$(calc %.3f "($(get hx_${n_large}_$c) / $n_large) / ($(get hx_${n_small}_$c) / $n_small)")
  on=$(med n$n_mid diag $c) off=$(get hx_${n_mid}_$c)
  dg=$(calc %.3f "$on / $off")
  eval "pf_$c=$pf diag_$c=$dg"
  printf 'cpus %-3s per-file time at %s / at %s: %s\n' "$c" "$n_large" "$n_small" "$pf"
  printf 'cpus %-3s DIAGNOSTICS on / off at %s: %s (%s against %s us/file)\n' \
    "$c" "$n_mid" "$dg" "$(us "$on" "$n_mid")" "$(us "$off" "$n_mid")"
done
for c in all 2; do
  printf 'cpus %-3s slowest / fastest timed run at %s: hx %s, j1 %s, cp %s\n' "$c" "$n_large" \
    "$(spread n$n_large hx $c)" "$(spread n$n_large j1 $c)" "$(spread n$n_large cp $c)"
done
for c in all 2; do
  printf 'cpus %-3s converter / floor at %s: %s (%s against %s us/file; floor slowest / fastest %s)\n' \
    "$c" "$n_large" "$(get hxfl_${n_large}_$c)" "$(us "$(get hx_${n_large}_$c)" "$n_large")" \
    "$(us "$(get fl_${n_large}_$c)" "$n_large")" "$(spread n$n_large fl $c)"
done
ms() { calc %.0f "$1 / 1e6"; }
move_sizes=$n_mid
[ "$n_large" = "$n_mid" ] || move_sizes="$n_mid $n_large"
printf 'the move (mv) beside the move floor (mf: bench/floor.cpp --move), a fresh tree each;\n'
printf 'ratios: median (lowest-highest) of the rounds, each round timing both side by side:\n'
for n in $move_sizes; do
  for c in all 2; do
    mv_ns=$(med n$n mv $c) mf_ns=$(med n$n mf $c)
    read -r r_med r_lo r_hi <<EOF
$(per_round n$n mv mf $c)
EOF
    eval "mvmf_${n}_$c=$r_med"
    printf 'N=%s cpus %-3s mv %s us/f, mf %s us/f: mv / mf %s (%s-%s); mv / hx %s (information)\n' \
      "$n" "$c" "$(us "$mv_ns" "$n")" "$(us "$mf_ns" "$n")" "$r_med" "$r_lo" "$r_hi" \
      "$(calc %.2f "$mv_ns / $(get hx_${n}_$c)")"
    printf '    mf phases, ms (medians):'
    for ph in $floor_phases; do printf ' %s %s' "$ph" "$(ms "$(median <"$work/p.n$n.mf.$c.$ph")")"; done
    printf '\n'
    printf '    mv phases, ms (medians):'
    for ph in $move_phases; do printf ' %s %s' "$ph" "$(ms "$(median <"$work/p.n$n.mv.$c.$ph")")"; done
    printf '\n'
  done
done
for c in all 2; do
  printf 'cpus %-3s calls per copied file at %s: %s\n' "$c" "$n_large" \
    "$(top_calls "$work/strace.$n_large.$c" "$n_large")"
done
big_hx=$(med big hx all) big_cp=$(med big cp all)
printf 'one flow file of %s MiB (%s rounds): hx %s s, cp+sync %s s, hx/cp %s, hx peak %s MiB\n' \
  "$big_mib" "$big_runs" "$(calc %.2f "$big_hx / 1e9")" "$(calc %.2f "$big_cp / 1e9")" \
  "$(calc %.3f "$big_hx / $big_cp")" "$(mib "$kib_big")"
m_one=$(med merge hx all) m_many=$(med flat hx all)
merge_ratio=$(calc %.3f "$m_one / $m_many")
printf '%s hold flow files to one destination: %s s; to %s destinations: %s s; ratio %s\n' \
  "$merge_n" "$(calc %.3f "$m_one / 1e9")" "$merge_n" "$(calc %.3f "$m_many / 1e9")" "$merge_ratio"
m_one=$(med merge j1 all) m_many=$(med flat j1 all)
printf '  the same with HOLDXFER_JOBS=1: %s s; %s s; ratio %s\n' \
  "$(calc %.3f "$m_one / 1e9")" "$(calc %.3f "$m_many / 1e9")" "$(calc %.3f "$m_one / $m_many")"
unended_lines
if [ -n "$before" ]; then
  for n in $sizes; do
    for c in all 2; do
      printf 'N=%s cpus %s, the converter:\n' "$n" "$c"
      before_after n$n $c "$n"
    done
  done
fi
translated_lines

# goal TEXT VALUE LIMIT
goal() { printf '  %-4s %-50s %8s  (goal <= %s)\n' "$(verdict "$2" "$3")" "$1" "$2" "$3"; }
L=$n_large
printf '\ngoals:\n'
goal "N=$L hx / (cp -r + sync)" "$(get hxcp_${L}_all)" 0.5
goal "N=$L hx / (HOLDXFER_JOBS=1)" "$(get hxj1_${L}_all)" 0.55
goal "N=$L two processors: hx / (cp -r + sync)" "$(get hxcp_${L}_2)" 0.8
goal "N=$L converter / floor, all processors" "$(get hxfl_${L}_all)" 1.2
for n in $move_sizes; do
  goal "N=$n move / move floor, all processors" "$(get mvmf_${n}_all)" 1.1
  goal "N=$n move / move floor, two processors" "$(get mvmf_${n}_2)" 1.1
done
goal "N=$L peak RSS, MiB" "$(mib "$(get kib_${L}_all)")" 16
goal "per-file time, N=$L / N=$n_small" "$pf_all" 1.25
goal "DIAGNOSTICS on / off at N=$n_mid" "$diag_all" 1.5
goal "N=$L system calls per copied file, net" "$(get net_${L}_all)" 9
goal "merge: $merge_n to one / $merge_n to $merge_n" "$merge_ratio" 3
translated_goal
remove "$work"
