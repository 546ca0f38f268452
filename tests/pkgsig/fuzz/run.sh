#!/usr/bin/env bash
# Builds the installer-package reader with clang and libFuzzer (plus the
# address and undefined-behaviour sanitizers) apart from the main GCC build,
# then fuzzes it for SECONDS (default 60), starting from the committed seed
# corpus. New inputs go to a scratch corpus in the build folder; crashes are
# written there too and make the script fail.
#   tests/pkgsig/fuzz/run.sh [SECONDS] [BUILD_DIR]
set -euo pipefail

seconds="${1:-60}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
build="${2:-$root/build/pkgsig-fuzz}"
mkdir -p "$build/corpus" "$build/artifacts"

cxx="${CXX_FUZZ:-clang++}"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -Wall -Wextra -Werror -I"$root" $(pkg-config --cflags libxml-2.0)
       -DFUZZ_ROOTS="\"$root/platform/certs/apple-root-ca.pem\"")
sources=(
  "$here/fuzz_xar.cpp"
  "$root/platform/pkgsig/xar_reader.cpp"
  "$root/platform/pkgsig/xar_xml.cpp"
  "$root/platform/pkgsig/xar_digest_common.cpp"
  "$root/platform/pkgsig/xar_digest_openssl.cpp"
  "$root/platform/pkgsig/release_metadata.cpp"
  "$root/platform/pkgsig/certificate_chain.cpp"
  "$root/platform/pkgsig/package_signature.cpp"
)
"$cxx" "${flags[@]}" "${sources[@]}" -o "$build/fuzz_xar" \
  $(pkg-config --libs libxml-2.0 zlib libcrypto)

# -rss_limit_mb: the reader caps what it inflates at 16 MiB per document; a
# run that grows far past that has found a leak or a missing cap.
"$build/fuzz_xar" "$build/corpus" "$here/corpus" \
  -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=1024 -timeout=20 \
  -artifact_prefix="$build/artifacts/" -print_final_stats=1
