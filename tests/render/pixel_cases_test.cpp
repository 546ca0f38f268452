// Worked single-pixel examples of the doreza transform, each run through
// the scalar definition, every vector kernel this CPU runs and RenderRows.
// The pixel is repeated along a row so it is seen both inside a full vector
// group and among the row's leftover pixels.
#include <gtest/gtest.h>

#include <vector>

#include "render_test_support.h"

namespace doreza::test {
namespace {

// One row of a test table. T fixes the stored format, so the same idea needs separate numbers per
// format: full scale is 1 for PrPixelF, 255 for the 8-bit types and 32768 for PF_Pixel16.
template <typename T>
struct PixelCase {
  // Printed only when a pixel mismatches, to tell which row of the table failed.
  const char* name;
  Settings settings;
  T in;
  // Compared through SamePixel, so there is no tolerance. Float channels must agree bit for bit,
  // which makes a stored -0 differ from an expected 0.
  T expected;
};

// Parameter defaults: black, black level 0, softness 1, both switches on.
const Settings kDefaults = MakeSettings(false, 0.0f, 1.0f, true, true);
// Differs from kDefaults in the background alone, so paired cases show the effect of that switch
// by itself.
const Settings kWhite = MakeSettings(true, 0.0f, 1.0f, true, true);

// Runs each case on each kernel and checks the whole row. It has to return void because
// ASSERT_TRUE leaves the function on failure.
template <typename T>
void RunCases(const std::vector<PixelCase<T>>& cases) {
  // Being prime, 37 leaves a remainder for any group size from 2 to 36, so the tail is never
  // empty.
  constexpr int kRow = 37;  // a full group on every vector width, plus a tail
  for (const PixelCase<T>& c : cases) {
    // The list starts with the scalar kernel and ends with RenderRows, so the cases still check
    // something on a CPU without a vector unit.
    for (const NamedKernel<T>& kernel : RunnableKernels<T>()) {
      Image<T> src(kRow, 1, Layout::kPacked);
      // Built anew for each kernel and preset to the guard pattern, so a pixel the kernel skips
      // reads back as 0xA5 bytes instead of an earlier kernel's correct result.
      Image<T> dst(kRow, 1, Layout::kPacked);
      for (int x = 0; x < kRow; ++x) src.Set(x, 0, c.in);
      kernel.rows(src.def(), dst.def(), 0, 1, kRow, c.settings);
      for (int x = 0; x < kRow; ++x) {
        const T out = dst.Get(x, 0);
        // The first mismatch ends this call, so later kernels and cases of the same test are not
        // reported until it is resolved.
        ASSERT_TRUE(SamePixel(out, c.expected))
            << c.name << " [" << kernel.name << ", x " << x << "]: got "
            << Describe(out) << ", expected " << Describe(c.expected);
      }
    }
  }
}

TEST(PixelCases, PremiereFloat) {
  using P = PrPixelF;
  // Worked example with black level 1 and red 1.5: the distance above the level is 0.5, which at
  // softness 1 is the alpha. Dividing by it turns green 0.2 into 0.4 and red into 3, which
  // clipping lowers to 1. Inputs are picked so that such halving and doubling is exact in float.
  RunCases<P>({
      {"defaults on black: alpha is brightness, colour un-matted", kDefaults,
       Px<P>(0.5, 0.25, 0, 1), Px<P>(1, 0.5, 0, 0.5)},
      {"mid grey on white becomes half-transparent black", kWhite,
       Px<P>(0.5, 0.5, 0.5, 1), Px<P>(0, 0, 0, 0.5)},
      {"black on black is transparent black", kDefaults, Px<P>(0, 0, 0, 1),
       Px<P>(0, 0, 0, 0)},
      {"white on white is transparent white", kWhite, Px<P>(1, 1, 1, 1),
       Px<P>(1, 1, 1, 0)},
      {"input alpha 0 shows the background: transparent", kDefaults,
       Px<P>(0.7, 0.2, 0.9, 0), Px<P>(0, 0, 0, 0)},
      {"input alpha 0 on white", kWhite, Px<P>(0.7, 0.2, 0.9, 0),
       Px<P>(1, 1, 1, 0)},
      {"brightness equal to the black level, with softness",
       MakeSettings(false, 0.5f, 1.0f, true, true), Px<P>(0.5, 0.2, 0.1, 1),
       Px<P>(0, 0, 0, 0)},
      {"brightness equal to the black level, softness 0",
       MakeSettings(false, 0.5f, 0.0f, true, true), Px<P>(0.5, 0.2, 0.1, 1),
       Px<P>(0, 0, 0, 0)},
      {"softness 0: opaque pixel above the level keeps its colour",
       MakeSettings(false, 0.0f, 0.0f, true, true), Px<P>(0.3, 0.2, 0.1, 1),
       Px<P>(0.3, 0.2, 0.1, 1)},
      {"softness 0: half-transparent pixel becomes its composite, opaque",
       MakeSettings(false, 0.0f, 0.0f, true, true),
       Px<P>(0.6f, 0.4f, 0.2f, 0.5), Px<P>(0.3f, 0.2f, 0.1f, 1)},
      {"negative softness acts as 0",
       MakeSettings(false, 0.0f, -0.5f, true, true), Px<P>(0.3, 0.2, 0.1, 1),
       Px<P>(0.3, 0.2, 0.1, 1)},
      {"black level 1: full white disappears",
       MakeSettings(false, 1.0f, 1.0f, true, true), Px<P>(1, 1, 1, 1),
       Px<P>(0, 0, 0, 0)},
      {"black level 1: only distance above 1 survives",
       MakeSettings(false, 1.0f, 1.0f, true, true), Px<P>(1.5, 0.2f, 0.2f, 1),
       Px<P>(1, 0.4f, 0.4f, 0.5)},
      {"HDR on black, clipped", kDefaults, Px<P>(2, 1, 0.5, 1),
       Px<P>(1, 1, 0.5, 1)},
      {"HDR on black, not clipped",
       MakeSettings(false, 0.0f, 1.0f, true, false), Px<P>(2, 1, 0.5, 1),
       Px<P>(2, 1, 0.5, 1)},
      {"brighter than white on white: transparent white", kWhite,
       Px<P>(1.5, 2, 1.2f, 1), Px<P>(1, 1, 1, 0)},
      {"negative channels at or below the level: transparent", kDefaults,
       Px<P>(-0.5, -0.2f, -1, 1), Px<P>(0, 0, 0, 0)},
      {"negative channels pass through with both switches off",
       MakeSettings(false, 0.0f, 1.0f, false, false), Px<P>(0.8f, -0.3f, -2, 1),
       Px<P>(0.8f, -0.3f, -2, 0.8f)},
      {"negative channels clamp with clipping on, matting off",
       MakeSettings(false, 0.0f, 1.0f, false, true), Px<P>(0.8f, -0.3f, -2, 1),
       Px<P>(0.8f, 0, 0, 0.8f)},
      {"alpha above 1 is taken as 1", kDefaults, Px<P>(0.5, 0.25, 0, 2),
       Px<P>(1, 0.5, 0, 0.5)},
      {"alpha below 0 is taken as 0", kDefaults, Px<P>(0.5, 0.25, 0, -1),
       Px<P>(0, 0, 0, 0)},
  });
}

// Colour is premultiplied here, so it counts in full even at alpha 0, and a fully transparent
// result has colour 0 on white too.
TEST(PixelCases, AfterEffects8) {
  using P = PF_Pixel;
  // Worked example for the capped case: red 200 over alpha 100 is a straight 2, capped at 1, and
  // green 50 is 0.5. The new alpha is the brightness, 200, and multiplying back stores red 200 and
  // green 100.
  RunCases<P>({
      {"identity: softness 0, opaque colour stored unchanged",
       MakeSettings(false, 0.0f, 0.0f, true, true), Px<P>(10, 20, 30, 255),
       Px<P>(10, 20, 30, 255)},
      {"opaque 128 grey on white", kWhite, Px<P>(128, 128, 128, 255),
       Px<P>(0, 0, 0, 127)},
      {"half-transparent dark grey becomes quarter-alpha white", kDefaults,
       Px<P>(64, 64, 64, 128), Px<P>(64, 64, 64, 64)},
      {"white on white: all channels 0", kWhite, Px<P>(255, 255, 255, 255),
       Px<P>(0, 0, 0, 0)},
      {"black level 1: full scale disappears",
       MakeSettings(false, 1.0f, 1.0f, true, true), Px<P>(255, 255, 255, 255),
       Px<P>(0, 0, 0, 0)},
      {"alpha exactly 0.5 stores 128 (127.5 rounds up)",
       MakeSettings(false, 0.5f, 1.0f, true, true), Px<P>(255, 255, 255, 255),
       Px<P>(128, 128, 128, 128)},
      {"alpha 0 with colour: visible on black", kDefaults, Px<P>(100, 50, 0, 0),
       Px<P>(100, 50, 0, 100)},
      {"alpha 0 with colour, matting off: colour 0",
       MakeSettings(false, 0.0f, 1.0f, false, true), Px<P>(100, 50, 0, 0),
       Px<P>(0, 0, 0, 100)},
      {"stored colour above alpha, matting off: capped at 1",
       MakeSettings(false, 0.0f, 1.0f, false, true), Px<P>(200, 50, 0, 100),
       Px<P>(200, 100, 0, 200)},
  });
}

// Also premultiplied, but full scale is 32768 in a 16-bit channel, so inputs up to 65535 can
// exceed 1.
TEST(PixelCases, AfterEffects16) {
  using P = PF_Pixel16;
  // Worked example for the rounding case: red 1 at softness 2 gives an alpha of half a step.
  // Rounding to even would store 0 and lose the pixel, while rounding up stores 1.
  RunCases<P>({
      {"alpha exactly 0.5 stores 16384", kDefaults, Px<P>(16384, 0, 0, 32768),
       Px<P>(16384, 0, 0, 16384)},
      {"a stored half rounds up, not to even: 0.5 stores 1",
       MakeSettings(false, 0.0f, 2.0f, true, true), Px<P>(1, 0, 0, 32768),
       Px<P>(1, 0, 0, 1)},
      {"values above 32768 read above 1, stored at most 32768", kDefaults,
       Px<P>(65535, 0, 0, 40000), Px<P>(32768, 0, 0, 32768)},
      {"identity: softness 0, opaque colour stored unchanged",
       MakeSettings(false, 0.0f, 0.0f, true, true),
       Px<P>(1000, 20000, 32768, 32768), Px<P>(1000, 20000, 32768, 32768)},
      {"white on white: all channels 0", kWhite,
       Px<P>(32768, 32768, 32768, 32768), Px<P>(0, 0, 0, 0)},
  });
}

// Straight colour in 8 bits: unlike PF_Pixel, a transparent pixel on white keeps colour 255, and
// colour under alpha 0 is ignored.
TEST(PixelCases, Premiere8) {
  using P = PrPixel8;
  // Worked example for the halves: 128 of 255 becomes the alpha, and green 64 divided by it is
  // 0.5, or 127.5 steps, stored as 128.
  RunCases<P>({
      {"white on white: colour stays white, alpha 0", kWhite,
       Px<P>(255, 255, 255, 255), Px<P>(255, 255, 255, 0)},
      {"defaults on black, halves round up", kDefaults, Px<P>(128, 64, 0, 255),
       Px<P>(255, 128, 0, 128)},
      {"alpha 0 is transparent black on black", kDefaults,
       Px<P>(90, 200, 30, 0), Px<P>(0, 0, 0, 0)},
      {"matting off keeps straight colour",
       MakeSettings(false, 0.0f, 1.0f, false, true), Px<P>(128, 64, 0, 255),
       Px<P>(128, 64, 0, 128)},
  });
}

}  // namespace
}  // namespace doreza::test
