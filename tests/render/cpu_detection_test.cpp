// CpuSupports against Highway's own run-time detection, for every
// instruction set this build has kernels for: the hand-written feature
// checks must not drift from what Highway compiles each target for.
//
// Only this test links libhwy; the module must not (render/CMakeLists.txt).
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>

#include "render/kernel_dispatch.h"

#if defined(__aarch64__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace doreza::kernels {
namespace {

int64_t HighwayTarget(Isa isa) {
  switch (isa) {
    case Isa::kSse4:
      return HWY_SSE4;
    case Isa::kAvx2:
      return HWY_AVX2;
    case Isa::kAvx512:
      return HWY_AVX3;
    case Isa::kNeon:
      return HWY_NEON;
    case Isa::kScalar:
      break;
  }
  return 0;
}

TEST(CpuDetection, SupportsEqualsHighway) {
  ASSERT_FALSE(CompiledVectorIsas().empty());
  const int64_t highway = hwy::SupportedTargets();
  for (const Isa isa : CompiledVectorIsas()) {
    SCOPED_TRACE(IsaName(isa));
    ASSERT_NE(HighwayTarget(isa), 0);
#if defined(__aarch64__) && defined(__linux__)
    // libhwy's NEON is compiled with AES and counted only where the CPU
    // has it; ours needs the arm64 baseline alone.
    if (isa == Isa::kNeon && (getauxval(AT_HWCAP) & HWCAP_AES) == 0) {
      EXPECT_TRUE(CpuSupports(isa));
      continue;
    }
#endif
    EXPECT_EQ(CpuSupports(isa), (highway & HighwayTarget(isa)) != 0);
  }
}

}  // namespace
}  // namespace doreza::kernels
