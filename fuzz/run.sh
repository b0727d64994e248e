#!/bin/sh
# Builds every fuzz target with libFuzzer and the sanitizers (CMake's
# HOLDXFER_FUZZ, with clang++) and runs each for SECONDS. New inputs go to a
# scratch corpus; the seeds in corpus/ are only read. A crash leaves its
# input in fuzz/crash-*. The build goes to FUZZ_BUILD (default build-fuzz);
# HOLDXFER_WERROR=ON makes its warnings errors.
set -eu
seconds=${1:?usage: fuzz/run.sh SECONDS}
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
out=${FUZZ_BUILD:-$top/build-fuzz}
mkdir -p "$out"
cxx=${CXX_FUZZ:-clang++}
targets="control_file flow_name line_copy"
# -O1 and asserts kept, as the targets were always built.
if ! cmake -S "$top" -B "$out" -DCMAKE_CXX_COMPILER="$cxx" -DHOLDXFER_FUZZ=ON \
  -DHOLDXFER_TESTS=OFF -DHOLDXFER_WERROR="${HOLDXFER_WERROR:-OFF}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  >"$out/configure.log" 2>&1; then
  cat "$out/configure.log" >&2
  echo "fuzz/run.sh: configuring $out failed" >&2
  exit 1
fi
set --
for target in $targets; do set -- "$@" --target "${target}_fuzz"; done
if ! cmake --build "$out" -j "$(nproc 2>/dev/null || echo 2)" "$@" >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "fuzz/run.sh: building the fuzz targets failed (whole output: $out/build.log)" >&2
  exit 1
fi
status=0
for target in $targets; do
  scratch="$out/corpus-$target"
  mkdir -p "$scratch"
  echo "== $target: $seconds s"
  (cd "$here" && "$out/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$here/crash-$target-" -print_final_stats=1 \
    "$scratch" "$here/corpus/$target") >"$out/$target.log" 2>&1 || status=1
  tail -n 12 "$out/$target.log"
done
exit $status
