#!/bin/sh
# Builds the program three times, plain (build-test-plain), with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-test-asan) and with
# ThreadSanitizer (build-test-tsan), and runs every test in each build.
# Warnings are errors here, as they are not in a user's build.
# A failing build does not stop the others: each build's result is reported
# at the end, and the status is 1 if any failed.
set -eu
cd "$(dirname "$0")/.."
sh tools/need.sh test
# CMake's own variable, when set, bounds the builds and ctest alike.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}

# run_build NAME CMAKE-OPTIONS...: configures, builds and tests build-test-NAME.
run_build() {
  name=$1
  shift
  dir=build-test-$name
  echo "=== $name build in $dir"
  mkdir -p "$dir"
  if ! cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOLDXFER_WERROR=ON "$@" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log"
    result="configure failed (output: $dir/configure.log)"
    return 1
  fi
  if ! cmake --build "$dir" -j "$jobs" >"$dir/build.log" 2>&1; then
    tail -n 40 "$dir/build.log"
    result="build failed (whole output: $dir/build.log)"
    return 1
  fi
  if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs"; then
    result="tests failed"
    return 1
  fi
  result=passed
}

summary=
failed=0
for build in plain asan tsan; do
  case $build in
    plain) set -- -DHOLDXFER_SANITIZE=OFF -DHOLDXFER_TSAN=OFF ;;
    asan) set -- -DHOLDXFER_SANITIZE=ON -DHOLDXFER_TSAN=OFF ;;
    tsan) set -- -DHOLDXFER_SANITIZE=OFF -DHOLDXFER_TSAN=ON ;;
  esac
  result=
  run_build "$build" "$@" || failed=1
  summary="$summary$(printf '%-10s %s' "$build" "$result")
"
done

echo "=== results"
printf '%s' "$summary"
if [ "$failed" -ne 0 ]; then
  echo "run_all.sh: some builds failed" >&2
  exit 1
fi
echo "run_all.sh: every build passed"
