#!/bin/sh
# Builds the program and converts the demo tree into a fresh output
# directory, then shows what was written.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build" >/dev/null
cmake --build "$top/build" --target holdxfer -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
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
  echo "$(basename "$f"):"
  sed 's/\r$//; s/^/    /' "$f"
done
echo "--- $out/HOLDXFER.LOG"
sed 's/\r$//' "$out/HOLDXFER.LOG"
