#!/usr/bin/env bash
# Builds the updater's fuzz targets with clang's libFuzzer and runs each for
# SECONDS (default 30). Usage: tests/updater/fuzz/run.sh [SECONDS] [BUILD_DIR]
set -euo pipefail

seconds="${1:-30}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
out="${2:-$root/build/updater-fuzz}"
mkdir -p "$out/generated" "$out/corpus"

# The parsers read only the site host; the rest keeps its defaults.
sed -e 's/@DOREZA_CFG_SITE_HOST@/orvo.example/' \
    -e 's/@DOREZA_CFG_INSTALLER_SIGNER@/Developer ID Installer: Orvo/' \
    -e 's/@DOREZA_CFG_TLS_CA_FILE@//' \
    -e 's/@DOREZA_CFG_PKG_CA_FILE@//' \
    -e 's/@DOREZA_CFG_PKG_IDENTIFIER@/example.orvo.doreza/' \
    "$root/cmake/build_config.h.in" > "$out/generated/build_config.h"

# The running version, from the project() call that CMake reads it from;
# the parsers need only its text.
version="$(sed -n 's/^project(Doreza VERSION \([0-9.]*\).*/\1/p' \
  "$root/CMakeLists.txt")"
IFS=. read -r major minor patch <<<"$version"
sed -e "s/@PROJECT_VERSION_MAJOR@/$major/" \
    -e "s/@PROJECT_VERSION_MINOR@/$minor/" \
    -e "s/@PROJECT_VERSION_PATCH@/$patch/" \
    -e "s/@PROJECT_VERSION@/$version/" \
    -e 's/@DOREZA_VERSION_STAGE@/0/' \
    -e 's/@DOREZA_VERSION_BUILD@/0/' \
    -e 's/@DOREZA_VERSION_WORD@/0/' \
    "$root/cmake/doreza_version.h.in" > "$out/generated/doreza_version.h"

cxx="${CXX_FUZZ:-clang++}"
flags=(-std=c++20 -O1 -g -Wall -Wextra -Werror
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -I "$root" -I "$out/generated")

"$cxx" "${flags[@]/-fsanitize=fuzzer,/-fsanitize=fuzzer-no-link,}" \
  -c "$root/tests/updater/fake_platform.cpp" -o "$out/fake_platform.o"

status=0
for target in settings json version; do
  "$cxx" "${flags[@]}" "$here/${target}_fuzz.cpp" "$out/fake_platform.o" \
    -o "$out/${target}_fuzz"
  corpus="$out/corpus/$target"
  mkdir -p "$corpus"
  cp -n "$here/seeds/$target"/* "$corpus/" 2>/dev/null || true
  echo "fuzz: $target for ${seconds}s" >&2
  if ! "$out/${target}_fuzz" -max_total_time="$seconds" -max_len=4096 \
       -print_final_stats=0 -artifact_prefix="$out/${target}-" \
       "$corpus" 2>"$out/${target}.log"; then
    echo "fuzz: $target FAILED; see $out/${target}.log" >&2
    tail -n 40 "$out/${target}.log" >&2
    status=1
  fi
done
exit $status
