#!/bin/sh
# Builds the program and converts the demo tree into a fresh output
# directory, then shows what was written. Ends with the program's status.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
sh "$top/tools/need.sh" demo

# The tests have build directories of their own; this one is the program's.
echo "run_demo.sh: building build/holdxfer"
mkdir -p "$top/build"
log=$top/build/demo-build.log
# CMake's own variable, when set, bounds the build; otherwise it uses all.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
if ! cmake -S "$top" -B "$top/build" -DHOLDXFER_TESTS=OFF >"$log" 2>&1 ||
   ! cmake --build "$top/build" --target holdxfer -j "$jobs" \
     >>"$log" 2>&1; then
  tail -n 30 "$log"
  echo "run_demo.sh: the build failed; its whole output is in $log" >&2
  exit 1
fi

# The program creates no directory: the output directory must exist.
out=${HOLDXFER_DEMO_OUT:-/tmp/holdxfer-demo}
rm -rf "$out"
mkdir -p "$out/plume/mailer/outbound_mail"
cd "$top/examples/demo"
status=0
HOLDXFER_DRIVE_C="$top/examples/demo" HOLDXFER_DRIVE_D="$out" \
  "$top/build/holdxfer" HOLDXFER.CTL || status=$?
echo "exit status: $status"
echo "--- $out/plume/mailer/outbound_mail"
for f in "$out"/plume/mailer/outbound_mail/*; do
  [ -e "$f" ] || continue
  echo "$(basename "$f"):"
  sed 's/\r$//; s/^/    /' "$f"
done
echo "--- $out/HOLDXFER.LOG"
if [ -f "$out/HOLDXFER.LOG" ]; then sed 's/\r$//' "$out/HOLDXFER.LOG"; fi
exit "$status"
