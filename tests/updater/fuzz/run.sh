#!/usr/bin/env bash
# Builds the updater's fuzz targets (the fuzz preset: clang, libFuzzer, the
# address and undefined-behaviour sanitizers) and runs each for SECONDS
# (default 30) over its committed seeds and a scratch corpus in the build
# folder, where crashes are written too and make the script fail.
#   tests/updater/fuzz/run.sh [SECONDS]
set -euo pipefail

seconds="${1:-30}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
bin="$root/build/fuzz/bin"
out="$root/build/fuzz/runs/updater"

status=0
for parser in settings json version; do
  corpus="$out/corpus/$parser"
  mkdir -p "$corpus"
  echo "fuzz: updater $parser for ${seconds}s" >&2
  if ! "$bin/updater_${parser}_fuzz" "$corpus" "$here/seeds/$parser" \
       -max_total_time="$seconds" -max_len=4096 -print_final_stats=0 \
       -artifact_prefix="$out/${parser}-" 2>"$out/${parser}.log"; then
    echo "fuzz: updater $parser FAILED; see $out/${parser}.log" >&2
    tail -n 40 "$out/${parser}.log" >&2
    status=1
  fi
done
exit $status
