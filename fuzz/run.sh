#!/bin/sh
# Builds every fuzz target with libFuzzer and the sanitizers and runs each
# for SECONDS. New inputs go to a scratch corpus; the seeds in corpus/ are
# only read. A crash leaves its input in fuzz/crash-*.
set -eu
seconds=${1:?usage: fuzz/run.sh SECONDS}
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
out=${FUZZ_BUILD:-$top/build-fuzz}
mkdir -p "$out"
cxx=${CXX_FUZZ:-clang++}
flags="-std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I$top -I$top/tests -pthread"
core=$(ls "$top"/host/*.cpp "$top"/outbound/*.cpp "$top"/run/*.cpp)
for target in control_file flow_name line_copy; do
  extra=
  [ "$target" = control_file ] && extra="$top/tests/fake_host.cpp"
  # shellcheck disable=SC2086
  $cxx $flags -o "$out/$target" "$here/${target}_fuzz.cpp" $extra $core
done
status=0
for target in control_file flow_name line_copy; do
  scratch="$out/corpus-$target"
  mkdir -p "$scratch"
  echo "== $target: $seconds s"
  (cd "$here" && "$out/$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$here/crash-$target-" -print_final_stats=1 \
    "$scratch" "$here/corpus/$target") >"$out/$target.log" 2>&1 || status=1
  tail -n 12 "$out/$target.log"
done
exit $status
