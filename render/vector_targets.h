// Which instruction sets get vector kernels, and how Highway is set up for
// them. vector_rows.cpp includes this before any Highway header; the
// -inl.h rooms test DOREZA_KERNEL_TARGET in every pass.
#pragma once

// Sanitizer builds would otherwise turn on Highway's debug asserts, which
// call hwy::Abort in libhwy.
#ifndef HWY_IS_DEBUG_BUILD
#define HWY_IS_DEBUG_BUILD 0
#endif
// Only the targets the dispatcher knows: SSSE3 would add nothing over the
// scalar path worth its code, and SVE has no Apple hardware to run on.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS                                              \
  (HWY_SSSE3 | HWY_AVX3_DL | HWY_SVE | HWY_SVE2 | HWY_SVE_256 |           \
   HWY_SVE2_128)
#endif

// Whether the current pass of foreach_target.h builds kernels. Highway
// always compiles its baseline too (one-lane vectors on x86-64), which is
// never dispatched to: only real vector units get kernels.
#define DOREZA_KERNEL_TARGET                              \
  (HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_AVX2 ||    \
   HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_NEON)
