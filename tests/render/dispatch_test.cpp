// Which kernel RenderRows runs: the widest compiled one the CPU supports,
// and on arm64, where every CPU has Advanced SIMD, always NEON. Which
// route a call takes: always one the kernels are compiled for, and every
// compiled route taken by some settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/call_constants.h"
#include "render/kernel_dispatch.h"
#include "render/routes.h"
#include "render_test_support.h"

namespace doreza::kernels {
namespace {

template <typename T>
class Dispatch : public ::testing::Test {};
TYPED_TEST_SUITE(Dispatch, test::AllPixelTypes);

TYPED_TEST(Dispatch, RunsTheWidestKernel) {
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

// Settings reaching every branch of the route choice: both backgrounds,
// threshold and ramp, the unit ramp (and a -0 black level beside it),
// softness above 1 and subnormal, tiny and negative black levels, both
// switches.
std::vector<CallConstants> RouteSettings() {
  std::vector<CallConstants> all;
  for (bool white : {false, true}) {
    for (float level : {0.0f, -0.0f, 0.3f, 1e-30f, -0.2f}) {
      for (float softness : {-1.0f, 0.0f, 0.5f, 1.0f, 2.0f, 1e-40f}) {
        for (bool matting : {false, true}) {
          for (bool clip : {false, true}) {
            all.push_back(DeriveConstants(
                test::MakeSettings(white, level, softness, matting, clip)));
          }
        }
      }
    }
  }
  return all;
}

template <typename List>
bool Holds(const List& list, const Route& r) {
  return std::find(list.begin(), list.end(), r) != list.end();
}

TYPED_TEST(Dispatch, TakenRoutesAreCompiled) {
  using T = TypeParam;
  std::vector<Route> taken, takenScalar;
  for (const CallConstants& k : RouteSettings()) {
    const Route r = RouteFor<T>(k);
    ASSERT_TRUE(Holds(kRoutes<T>, r)) << "a route not compiled";
    ASSERT_TRUE(Holds(kScalarRoutes<T>, ScalarRoute(r)));
    if (!Holds(taken, r)) taken.push_back(r);
    if (!Holds(takenScalar, ScalarRoute(r))) {
      takenScalar.push_back(ScalarRoute(r));
    }
  }
  EXPECT_EQ(taken.size(), kRoutes<T>.size()) << "a route compiled, never run";
  EXPECT_EQ(takenScalar.size(), kScalarRoutes<T>.size());
}

}  // namespace
}  // namespace doreza::kernels
