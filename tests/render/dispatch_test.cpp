// Which kernel RenderRows runs: the widest compiled one the CPU supports,
// and on arm64, where every CPU has Advanced SIMD, always NEON.
#include <gtest/gtest.h>

#include "render/kernel_dispatch.h"

namespace doreza::kernels {
namespace {

template <typename T>
class Dispatch : public ::testing::Test {};
using PixelTypes = ::testing::Types<PF_Pixel, PF_Pixel16, PrPixel8, PrPixelF>;
TYPED_TEST_SUITE(Dispatch, PixelTypes);

TYPED_TEST(Dispatch, RenderRowsRunsTheWidestKernelTheCpuSupports) {
  using T = TypeParam;
  Isa widest = Isa::kScalar;
  for (const Isa isa : CompiledVectorIsas()) {
    if (CpuSupports(isa)) widest = isa;
  }
  EXPECT_EQ(BestIsa(), widest);
  EXPECT_EQ(ChosenRows<T>(), RowsFor<T>(widest)) << IsaName(widest);
}

#if defined(__aarch64__)
TYPED_TEST(Dispatch, RenderRowsRunsNeonOnArm64) {
  using T = TypeParam;
  ASSERT_NE(VectorRowsFor<T>(Isa::kNeon), nullptr) << "NEON not compiled in";
  EXPECT_TRUE(CpuSupports(Isa::kNeon));
  EXPECT_EQ(ChosenRows<T>(), VectorRowsFor<T>(Isa::kNeon));
  EXPECT_NE(ChosenRows<T>(), &ScalarRows<T>);
}
#endif

}  // namespace
}  // namespace doreza::kernels
