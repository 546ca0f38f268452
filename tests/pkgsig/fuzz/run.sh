#!/usr/bin/env bash
# Builds the installer-package fuzz targets (the fuzz preset: clang,
# libFuzzer, the address and undefined-behaviour sanitizers) and fuzzes each
# for SECONDS (default 60): the archive reader and the checks behind it from
# corpus/, the trusted bundle and timestamp token parsing from
# corpus-trust/. New inputs go to scratch corpora in the build folder;
# crashes are written there too and make the script fail.
#   tests/pkgsig/fuzz/run.sh [SECONDS]
set -euo pipefail

seconds="${1:-60}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
out="$root/build/fuzz/runs/pkgsig"
mkdir -p "$out/corpus" "$out/corpus-trust" "$out/artifacts"

# -rss_limit_mb: the reader caps what it inflates at 16 MiB per document; a
# run that grows far past that has found a leak or a missing cap.
"$root/build/fuzz/bin/pkgsig_xar_fuzz" "$out/corpus" "$here/corpus" \
  -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=1024 -timeout=20 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1
"$root/build/fuzz/bin/pkgsig_trust_fuzz" "$out/corpus-trust" \
  "$here/corpus-trust" -max_total_time="$seconds" -max_len=16384 \
  -rss_limit_mb=1024 -timeout=20 -artifact_prefix="$out/artifacts/" \
  -print_final_stats=1
