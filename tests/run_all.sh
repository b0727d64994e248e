#!/bin/sh
# Builds the program twice, plain and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test in both builds.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
for variant in plain sanitized; do
  dir=build-test-$variant
  flag=OFF
  [ "$variant" = sanitized ] && flag=ON
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOLDXFER_SANITIZE=$flag >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done
