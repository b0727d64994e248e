#!/bin/sh
# Holds the converter against a plain copy of the same hold files: wall
# time per hold file, peak memory and system calls per copied file, for
# N = 1 000, 10 000 and 100 000, with diagnostics on at 10 000, and a 1 GiB
# flow file. Usage: bench/run.sh [RUNS]  (BENCH_DIR sets the scratch place).
set -eu
runs=${1:-5}
top=$(cd "$(dirname "$0")/.." && pwd)
work=${BENCH_DIR:-/tmp/holdxfer-bench}
build=$top/build-bench
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DHOLDXFER_BENCH=ON >/dev/null
cmake --build "$build" --target holdxfer holdxfer_gen_tree -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
hx=$build/holdxfer
gen=$build/bench/holdxfer_gen_tree
rm -rf "$work"
mkdir -p "$work"

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# fresh DIR: an empty output directory for the next run.
fresh() {
  rm -rf "$1/d" "$1/cpout"
  mkdir -p "$1/d/plume/mailer/outbound_mail"
}

convert() {  # DIR CTL [wrapper...]
  d=$1 ctl=$2
  shift 2
  (cd "$d" && env $(cat "$d/env") "$@" "$hx" "$ctl" >/dev/null)
}

# time_runs DIR CTL: the median times of converter and cp, in ns, alternating.
time_runs() {
  d=$1 ctl=$2
  fresh "$d"; convert "$d" "$ctl"; fresh "$d"; cp -r "$d/holdonly" "$d/cpout"
  : >"$d/t.hx"; : >"$d/t.cp"
  i=0
  while [ $i -lt "$runs" ]; do
    fresh "$d"; sync; t0=$(now_ns); convert "$d" "$ctl"; t1=$(now_ns)
    echo $((t1 - t0)) >>"$d/t.hx"
    fresh "$d"; sync; t0=$(now_ns); cp -r "$d/holdonly" "$d/cpout"; t1=$(now_ns)
    echo $((t1 - t0)) >>"$d/t.cp"
    i=$((i + 1))
  done
  hx_ns=$(median <"$d/t.hx")
  cp_ns=$(median <"$d/t.cp")
}

peak_kib() {  # DIR CTL
  fresh "$1"
  if [ -x /usr/bin/time ]; then
    (cd "$1" && env $(cat "$1/env") /usr/bin/time -f %M -o "$1/rss" "$hx" "$2" >/dev/null)
    cat "$1/rss"
  else
    echo n/a
  fi
}

calls_per_file() {  # DIR CTL N
  fresh "$1"
  if command -v strace >/dev/null; then
    (cd "$1" && env $(cat "$1/env") strace -f -c -o "$1/strace" "$hx" "$2" >/dev/null)
    awk -v n="$3" '$NF == "total" { printf "%.2f", $4 / n }' "$1/strace"
  else
    echo n/a
  fi
}

printf '%s\n' "machine: $(uname -srm), $(nproc) CPUs, $(awk '/model name/ { sub(/.*: /, ""); print; exit }' /proc/cpuinfo)"
printf '%s\n' "file system of $work: $(df -T "$work" | awk 'NR == 2 { print $2 }')"
printf '%s\n' "runs per case: $runs (after one warm-up), 4 lines per flow file"
printf '\n%8s %12s %12s %8s %10s %12s\n' N "us/file hx" "us/file cp" "hx/cp" "peak KiB" "calls/file"
for n in 1000 10000 100000; do
  d=$work/n$n
  "$gen" "$d" $n 4 1
  time_runs "$d" holdxfer.ctl
  eval "hx_$n=$hx_ns"
  printf '%8d %12.2f %12.2f %8.3f %10s %12s\n' $n \
    "$(echo "$hx_ns $n" | awk '{ print $1 / $2 / 1000 }')" \
    "$(echo "$cp_ns $n" | awk '{ print $1 / $2 / 1000 }')" \
    "$(echo "$hx_ns $cp_ns" | awk '{ print $1 / $2 }')" \
    "$(peak_kib "$d" holdxfer.ctl)" "$(calls_per_file "$d" holdxfer.ctl $n)"
done
printf '\nper-file time at 100 000 / at 1 000: %.3f\n' \
  "$(echo "$hx_100000 $hx_1000" | awk '{ print ($1 / 100000) / ($2 / 1000) }')"

# Diagnostics on and off, alternating.
d=$work/n10000
: >"$d/t.on"; : >"$d/t.off"
i=0
while [ $i -le "$runs" ]; do
  for mode in off on; do
    ctl=holdxfer.ctl
    [ $mode = on ] && ctl=holdxfer-diag.ctl
    fresh "$d"; sync; t0=$(now_ns); convert "$d" $ctl; t1=$(now_ns)
    # The first round is the warm-up.
    [ $i -gt 0 ] && echo $((t1 - t0)) >>"$d/t.$mode"
  done
  i=$((i + 1))
done
printf 'DIAGNOSTICS on / off at N = 10 000: %.3f\n' \
  "$(echo "$(median <"$d/t.on") $(median <"$d/t.off")" | awk '{ print $1 / $2 }')"
rm -rf "$work/n100000" "$work/n1000"

# One flow file of 1 GiB against cp of the same file.
d=$work/big
mkdir -p "$d/c/bt/outbound" "$d/holdonly/outbound"
yes '#C:\FILES\OUT\SOMEFILE.ZIP' | head -c 1073741824 >"$d/c/bt/outbound/00010001.hlo"
ln "$d/c/bt/outbound/00010001.hlo" "$d/holdonly/outbound/00010001.hlo"
printf 'ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n' >"$d/holdxfer.ctl"
printf 'HOLDXFER_DRIVE_C=%s/c\nHOLDXFER_DRIVE_D=%s/d\n' "$d" "$d" >"$d/env"
runs_saved=$runs
runs=3
time_runs "$d" holdxfer.ctl
runs=$runs_saved
printf '1 GiB flow file: hx %.2f s, cp %.2f s, speed hx/cp %.3f, peak %s KiB\n' \
  "$(echo "$hx_ns" | awk '{ print $1 / 1e9 }')" "$(echo "$cp_ns" | awk '{ print $1 / 1e9 }')" \
  "$(echo "$hx_ns $cp_ns" | awk '{ print $2 / $1 }')" "$(peak_kib "$d" holdxfer.ctl)"
rm -rf "$work"
