// The integer kernels multiply by reciprocals and fall back to true
// division only where they cannot prove the stored step. These cases aim
// at that proof: 16-bit pixels built so the definition's result lies on a
// rounding boundary of the store (or as close as floats allow), and random
// pixels under random settings, which the fixed tables elsewhere miss.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "render_test_support.h"

namespace doreza::test {
namespace {

// Every kernel this CPU runs against the scalar definition over one row.
template <typename T>
std::string CompareRow(const std::vector<T>& pixels, const Settings& s) {
  const int width = static_cast<int>(pixels.size());
  Image<T> src(width, 1, Layout::kPacked);
  for (int x = 0; x < width; ++x) src.Set(x, 0, pixels[size_t(x)]);
  Image<T> expected(width, 1, Layout::kPacked);
  kernels::RowsFor<T>(kernels::Isa::kScalar)(src.def(), expected.def(), 0, 1,
                                             width, s);
  for (const auto& kernel : RunnableVectorKernels<T>()) {
    Image<T> got(width, 1, Layout::kPacked);
    kernel.rows(src.def(), got.def(), 0, 1, width, s);
    for (int x = 0; x < width; ++x) {
      if (!SamePixel(got.Get(x, 0), expected.Get(x, 0))) {
        return kernel.name + ": input " + Describe(pixels[size_t(x)]) +
               " stored " + Describe(got.Get(x, 0)) + ", scalar " +
               Describe(expected.Get(x, 0)) + ", " + Describe(s);
      }
    }
  }
  return "";
}

// With softness 1 and black level 2^-16, a brightness of v/32768 gives
// alpha (v - 1/2)/32768: every alpha boundary, and every colour that the
// clamp ties to alpha. Black level 0 with colour half of alpha puts the
// premultiplied colour on (v + 1/2)/32768 for odd brightness v; softness
// one half and black level 2^-17 does the same with a scaled ramp.
TEST(StoreBoundaries, SixteenBitResultsOnEveryBoundary) {
  if (RunnableVectorKernels<PF_Pixel16>().empty()) {
    GTEST_SKIP() << "no vector unit on this CPU";
  }
  std::vector<PF_Pixel16> pixels;
  for (int v = 0; v <= 32768; ++v) {
    pixels.push_back(Px<PF_Pixel16>(v, v / 2, v / 3, 32768));
    pixels.push_back(Px<PF_Pixel16>(v, v / 2, 0, v));
    pixels.push_back(Px<PF_Pixel16>(16384, v, v | 1, 32768));
    pixels.push_back(Px<PF_Pixel16>(v / 2, v, v / 2, 32768));
    pixels.push_back(Px<PF_Pixel16>(32768 - v, 32768, 32768 - v / 2, 32768));
    pixels.push_back(Px<PF_Pixel16>(32768 - v, 16384, 0, 32768 - v / 2));
  }
  struct Ramp {
    float blackLevel, softness;
  };
  const Ramp ramps[] = {{0.0f, 1.0f}, {0x1p-16f, 1.0f}, {0x1p-17f, 0.5f},
                        {0x1p-16f, 0.0f}, {0.3f, 3.0f / 255.0f}};
  for (bool white : {false, true}) {
    for (bool matting : {false, true}) {
      for (const Ramp& r : ramps) {
        const Settings s =
            MakeSettings(white, r.blackLevel, r.softness, matting, true);
        EXPECT_EQ(CompareRow(pixels, s), "");
      }
    }
  }
}

template <typename T>
class RandomSettings : public ::testing::Test {};
TYPED_TEST_SUITE(RandomSettings, IntegerPixelTypes);

// Any slider position, and values no slider gives (a negative or large
// black level, softness above 1 or subnormal), against random pixels.
TYPED_TEST(RandomSettings, VectorIsScalar) {
  using T = TypeParam;
  using C = std::remove_reference_t<decltype(T{}.red)>;
  if (RunnableVectorKernels<T>().empty()) {
    GTEST_SKIP() << "no vector unit on this CPU";
  }
  std::mt19937 rng(77);
  const uint32_t top = sizeof(C) == 1 ? 255 : 65535;
  std::vector<T> pixels(1 << 16);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int round = 0; round < 24; ++round) {
    for (T& p : pixels) {
      const uint32_t a = (rng() & 1) ? top : rng() % (top + 1);
      p = Px<T>(rng() % (top + 1), rng() % (a + 1), rng() % (top + 1), a);
    }
    float softness, blackLevel;
    switch (round % 4) {
      case 0:  // slider positions
        softness = float(rng() % 256) / 255.0f;
        blackLevel = float(rng() % 256) / 255.0f;
        break;
      case 1:
        softness = unit(rng);
        blackLevel = unit(rng) * 1.2f - 0.1f;
        break;
      case 2:
        softness = (rng() & 1) ? 1.0f + unit(rng) * 4.0f : 1e-40f;
        blackLevel = unit(rng);
        break;
      default:
        softness = unit(rng) * 0.01f;
        blackLevel = (rng() & 1) ? 1e-30f : -unit(rng);
        break;
    }
    const Settings s = MakeSettings(rng() & 1, blackLevel, softness,
                                    rng() & 1, true);
    ASSERT_EQ(CompareRow(pixels, s), "");
  }
}

}  // namespace
}  // namespace doreza::test
