#!/usr/bin/env bash
# Type-checks the macOS platform layer (platform/mac/*.mm and *.cpp, and the
# CommonCrypto digest of platform/pkgsig) with clang -fsyntax-only against
# GNUstep's Foundation and AppKit headers plus the small stand-ins in
# include/ for what GNUstep lacks.
#
# It checks types and syntax only. Nothing is linked or run; GNUstep is not
# macOS, and the check compiles without automatic reference counting, which
# GNUstep's GCC-runtime build does not support. The real build and its
# behaviour are tested on a Mac.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
cxx="${CXX_SYNTAX:-clang++}"

flags=(
  -std=c++20 -fsyntax-only -Wall -Wextra -Werror
  -I"$here/include" -I"$root"
  -isystem /usr/include/GNUstep
  -isystem "$(gcc -print-file-name=include)"
)
objc_flags=(
  -x objective-c++ -fobjc-runtime=gcc -fblocks -fobjc-exceptions
  -DGNUSTEP -DGNUSTEP_BASE_LIBRARY=1 -DGNU_GUI_LIBRARY=1 -DGNU_RUNTIME=1
  -include "$here/include/standins.h"
)

checked=0
for source in "$root"/platform/mac/*.mm; do
  "$cxx" "${flags[@]}" "${objc_flags[@]}" "$source"
  checked=$((checked + 1))
done
for source in "$root"/platform/mac/*.cpp \
              "$root/platform/pkgsig/xar_digest_commoncrypto.cpp"; do
  "$cxx" "${flags[@]}" -x c++ "$source"
  checked=$((checked + 1))
done

echo "macOS syntax check: $checked files type-checked (types and syntax only)"
