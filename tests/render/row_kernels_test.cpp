// Row-kernel behaviour: every vector kernel stores exactly what the scalar
// definition stores, for every row width, layout and setting; nothing
// outside the band is touched; stored values survive a round trip; and
// concurrent calls on disjoint bands agree with one call over the frame.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "render_test_support.h"

namespace doreza::test {
namespace {

template <typename T>
using ChannelOf = std::remove_reference_t<decltype(T{}.red)>;

// Random channels weighted towards the values where formulas turn: zero,
// full scale, just either side of them, and (for floats) values far outside
// 0..1, signed zeros, subnormals, infinities and NaN.
template <typename T>
ChannelOf<T> RandomChannel(std::mt19937& rng) {
  using C = ChannelOf<T>;
  std::uniform_int_distribution<int> pick(0, 3);
  if constexpr (std::is_same_v<C, uint8_t>) {
    static constexpr uint8_t kEdges[] = {0, 1, 127, 128, 254, 255};
    if (pick(rng) == 0) return kEdges[rng() % std::size(kEdges)];
    return static_cast<uint8_t>(rng() & 0xFF);
  } else if constexpr (std::is_same_v<C, uint16_t>) {
    static constexpr uint16_t kEdges[] = {0,     1,     16384, 32767,
                                          32768, 32769, 40000, 65535};
    switch (pick(rng)) {
      case 0:
        return kEdges[rng() % std::size(kEdges)];
      case 1:
        return static_cast<uint16_t>(32769 + rng() % (65536 - 32769));
      default:
        return static_cast<uint16_t>(rng() % 32769);
    }
  } else {
    const float inf = std::numeric_limits<float>::infinity();
    static const float kEdges[] = {0.0f,
                                   -0.0f,
                                   1.0f,
                                   0.5f,
                                   -1.0f,
                                   2.0f,
                                   1e30f,
                                   -1e30f,
                                   1e-40f,
                                   -1e-40f,
                                   inf,
                                   -inf,
                                   std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::max(),
                                   -std::numeric_limits<float>::max()};
    switch (pick(rng)) {
      case 0:
        return kEdges[rng() % std::size(kEdges)];
      case 1:
        return std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng);
      default:
        return std::uniform_real_distribution<float>(-0.25f, 1.25f)(rng);
    }
  }
}

template <typename T>
void FillRandom(Image<T>& image, std::mt19937& rng) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      T p;
      p.red = RandomChannel<T>(rng);
      p.green = RandomChannel<T>(rng);
      p.blue = RandomChannel<T>(rng);
      p.alpha = RandomChannel<T>(rng);
      image.Set(x, y, p);
    }
  }
}

// The HDR switch only reaches the float format; integer formats skip it.
std::vector<Settings> SettingsGrid(bool withClipOff) {
  std::vector<Settings> grid;
  for (bool white : {false, true}) {
    for (float blackLevel : {0.0f, 0.3f, 1.0f}) {
      for (float softness : {-0.5f, 0.0f, 0.25f, 1.0f}) {
        for (bool matting : {false, true}) {
          for (bool clip : {false, true}) {
            if (!clip && !withClipOff) continue;
            grid.push_back(
                MakeSettings(white, blackLevel, softness, matting, clip));
          }
        }
      }
    }
  }
  return grid;
}

// First pixel of rows [firstRow, endRow) where `got` differs, as text.
template <typename T>
std::string FirstDifference(const Image<T>& got, const Image<T>& expected,
                            int firstRow, int endRow, int width) {
  for (int y = firstRow; y < endRow; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!SamePixel(got.Get(x, y), expected.Get(x, y))) {
        return "x " + std::to_string(x) + " y " + std::to_string(y) + ": got " +
               Describe(got.Get(x, y)) + ", scalar " +
               Describe(expected.Get(x, y));
      }
    }
  }
  return "";
}

const Settings kDefaultSettings = MakeSettings(false, 0.0f, 1.0f, true, true);

template <typename T>
class RowKernels : public ::testing::Test {};
TYPED_TEST_SUITE(RowKernels, AllPixelTypes);

TYPED_TEST(RowKernels, VectorEqualsScalar) {
  using T = TypeParam;
  const auto vectors = RunnableVectorKernels<T>();
  if (vectors.empty()) GTEST_SKIP() << "no vector unit on this CPU";
  const auto scalar = kernels::RowsFor<T>(kernels::Isa::kScalar);
  const std::vector<Settings> grid =
      SettingsGrid(std::is_floating_point_v<ChannelOf<T>>);
  std::mt19937 rng(20240611);
  // Four rows, band 1..2: rows 0 and 3 must come through untouched.
  constexpr int kHeight = 4, kFirst = 1, kEnd = 3;

  for (size_t li = 0; li < std::size(kLayouts); ++li) {
    const Layout srcLayout = kLayouts[li];
    const Layout dstLayout = kLayouts[(li + 1) % std::size(kLayouts)];
    for (int width = 1; width <= 70; ++width) {
      Image<T> src(width, kHeight, srcLayout);
      FillRandom(src, rng);
      for (const Settings& s : grid) {
        Image<T> expected(width, kHeight, dstLayout);
        scalar(src.def(), expected.def(), kFirst, kEnd, width, s);
        for (const auto& kernel : vectors) {
          const auto where = kernel.name + ", width " + std::to_string(width) +
                             ", layout " + std::to_string(li) + ", " +
                             Describe(s);
          Image<T> got(width, kHeight, dstLayout);
          const std::vector<unsigned char> blank = got.bytes();
          kernel.rows(src.def(), got.def(), kFirst, kEnd, width, s);
          ASSERT_EQ(FirstDifference(got, expected, kFirst, kEnd, width), "")
              << where;
          ASSERT_TRUE(got.UnchangedOutside(blank, kFirst, kEnd, width))
              << where;

          Image<T> inPlace(src);
          kernel.rows(inPlace.def(), inPlace.def(), kFirst, kEnd, width, s);
          ASSERT_EQ(FirstDifference(inPlace, expected, kFirst, kEnd, width), "")
              << where << ", in place";
          ASSERT_TRUE(
              inPlace.UnchangedOutside(src.bytes(), kFirst, kEnd, width))
              << where << ", in place";
        }
      }
    }
  }
}

// Bands of several megabytes, rows alternating between vector-aligned and
// unaligned starts.
TYPED_TEST(RowKernels, LargeBandIsScalar) {
  using T = TypeParam;
  // 4.3 MB whatever the pixel size.
  constexpr int kWidth = 1030, kHeight = 260 * 16 / int(sizeof(T));
  std::mt19937 rng(5);
  Image<T> src(kWidth, kHeight, Layout::kPacked);
  FillRandom(src, rng);
  const Settings s = kDefaultSettings;
  Image<T> expected(kWidth, kHeight, Layout::kPacked);
  kernels::RowsFor<T>(kernels::Isa::kScalar)(src.def(), expected.def(), 0,
                                             kHeight, kWidth, s);
  for (const auto& kernel : RunnableVectorKernels<T>()) {
    Image<T> got(kWidth, kHeight, Layout::kPacked);
    kernel.rows(src.def(), got.def(), 0, kHeight, kWidth, s);
    EXPECT_EQ(FirstDifference(got, expected, 0, kHeight, kWidth), "")
        << kernel.name;
    Image<T> inPlace(src);
    kernel.rows(inPlace.def(), inPlace.def(), 0, kHeight, kWidth, s);
    EXPECT_EQ(FirstDifference(inPlace, expected, 0, kHeight, kWidth), "")
        << kernel.name << ", in place";
  }
}

// A host may run with floating-point traps enabled. Finite input must then
// never divide by zero or raise invalid, not even in lanes of transparent
// pixels whose results are thrown away. The sticky flags show what a trap
// would catch, also on CPUs that cannot trap (most arm64 cores).
TYPED_TEST(RowKernels, NoFpFlagsOnFinite) {
  using T = TypeParam;
  std::mt19937 rng(31);
  std::vector<Image<T>> sources;
  for (int width : {1, 5, 16, 33, 64}) {
    sources.emplace_back(width, 3, Layout::kPadded);
    FillRandom(sources.back(), rng);
    // Finite values only; row 0 gets alpha 0 and row 1 is black, so many
    // pixels come out transparent.
    Image<T>& image = sources.back();
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < width; ++x) {
        T p = image.Get(x, y);
        if constexpr (std::is_floating_point_v<ChannelOf<T>>) {
          for (auto* c : {&p.red, &p.green, &p.blue, &p.alpha}) {
            if (!std::isfinite(*c)) *c = 0.5f;
          }
        }
        if (y == 0) p.alpha = 0;
        image.Set(x, y, y == 1 ? T{} : p);
      }
    }
  }
  const std::vector<Settings> grid = SettingsGrid(true);
  for (const auto& kernel : RunnableKernels<T>()) {
    std::feclearexcept(FE_ALL_EXCEPT);
    for (Image<T>& src : sources) {
      for (const Settings& s : grid) {
        Image<T> dst(src.width(), 3, Layout::kPacked);
        kernel.rows(src.def(), dst.def(), 0, 3, src.width(), s);
      }
    }
    const int raised = std::fetestexcept(FE_DIVBYZERO | FE_INVALID);
    EXPECT_EQ(raised & FE_DIVBYZERO, 0) << kernel.name << " divided by zero";
    EXPECT_EQ(raised & FE_INVALID, 0) << kernel.name << " raised invalid";
  }
}

TYPED_TEST(RowKernels, EmptyWritesNothing) {
  using T = TypeParam;
  struct Band {
    int firstRow, endRow, width;
  };
  const Band kEmpty[] = {
      {0, 2, 0}, {0, 2, -5}, {1, 1, 8}, {2, 1, 8}, {0, 0, 0}};
  std::mt19937 rng(7);
  for (const auto& kernel : RunnableKernels<T>()) {
    for (const Band& band : kEmpty) {
      Image<T> src(8, 2, Layout::kPacked);
      FillRandom(src, rng);
      Image<T> dst(8, 2, Layout::kPadded);
      const std::vector<unsigned char> before = dst.bytes();
      kernel.rows(src.def(), dst.def(), band.firstRow, band.endRow, band.width,
                  Settings{});
      EXPECT_EQ(dst.bytes(), before)
          << kernel.name << " rows " << band.firstRow << ".." << band.endRow
          << " width " << band.width;
    }
  }
}

TYPED_TEST(RowKernels, BandsMatchOneCall) {
  using T = TypeParam;
  constexpr int kWidth = 67, kHeight = 40, kBands = 4;
  std::mt19937 rng(99);
  Image<T> src(kWidth, kHeight, Layout::kBottomUp);
  FillRandom(src, rng);
  const Settings s = MakeSettings(false, 0.1f, 0.5f, true, false);
  Image<T> whole(kWidth, kHeight, Layout::kPacked);
  kernels::RowsFor<T>(kernels::Isa::kScalar)(src.def(), whole.def(), 0, kHeight,
                                             kWidth, s);

  Image<T> banded(kWidth, kHeight, Layout::kPacked);
  std::vector<std::thread> workers;
  for (int i = 0; i < kBands; ++i) {
    workers.emplace_back([&, i] {
      RenderRows<T>(src.def(), banded.def(), kHeight * i / kBands,
                    kHeight * (i + 1) / kBands, kWidth, s);
    });
  }
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(FirstDifference(banded, whole, 0, kHeight, kWidth), "");
}

// Every stored value comes back unchanged when the transform leaves the
// pixel unchanged in the normalised domain.
template <typename T>
void ExpectRowUnchanged(const std::vector<T>& pixels, const Settings& s,
                        const std::vector<T>& expected) {
  const int width = static_cast<int>(pixels.size());
  for (const auto& kernel : RunnableKernels<T>()) {
    Image<T> src(width, 1, Layout::kPacked);
    for (int x = 0; x < width; ++x) src.Set(x, 0, pixels[x]);
    Image<T> dst(width, 1, Layout::kPacked);
    kernel.rows(src.def(), dst.def(), 0, 1, width, s);
    for (int x = 0; x < width; ++x) {
      ASSERT_TRUE(SamePixel(dst.Get(x, 0), expected[x]))
          << kernel.name << " x " << x << ": got " << Describe(dst.Get(x, 0))
          << ", expected " << Describe(expected[x]);
    }
  }
}

const Settings kDefaults = MakeSettings(false, 0.0f, 1.0f, true, true);
// Threshold mode: any pixel above black is opaque and keeps its colour.
const Settings kHardKeep = MakeSettings(false, 0.0f, 0.0f, false, true);

TEST(RoundTrip, EveryEightBitValueSurvives) {
  std::vector<PF_Pixel> grey, greyOut;
  std::vector<PrPixel8> colour, alpha, alphaOut;
  for (int v = 0; v <= 255; ++v) {
    // Premultiplied grey with colour equal to alpha: alpha = brightness,
    // straight colour 1, so the pixel is its own result.
    grey.push_back(Px<PF_Pixel>(v, v, v, v));
    colour.push_back(Px<PrPixel8>(v, 255 - v, v, 255));
    // Straight white: alpha = brightness of the composite = input alpha.
    alpha.push_back(Px<PrPixel8>(255, 255, 255, v));
    alphaOut.push_back(v == 0 ? Px<PrPixel8>(0, 0, 0, 0) : alpha.back());
  }
  ExpectRowUnchanged(grey, kDefaults, grey);
  ExpectRowUnchanged(colour, kHardKeep, colour);
  ExpectRowUnchanged(alpha, kDefaults, alphaOut);
}

TEST(RoundTrip, EverySixteenBitValueSurvives) {
  std::vector<PF_Pixel16> grey, colour;
  for (int v = 0; v <= 32768; ++v) {
    grey.push_back(Px<PF_Pixel16>(v, v, v, v));
    colour.push_back(Px<PF_Pixel16>(v, 32768 - v, v, 32768));
  }
  ExpectRowUnchanged(grey, kDefaults, grey);
  ExpectRowUnchanged(colour, MakeSettings(false, 0.0f, 0.0f, true, true),
                     colour);
}

}  // namespace
}  // namespace doreza::test
