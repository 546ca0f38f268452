// Files whose convention and depth are the host format's own reach the
// plug-in, and come back, untouched: every 8-bit colour at every alpha.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "host/image_files/pixel_convert.h"
#include "render/premiere_pixels.h"

namespace {

using host::Alpha;
using host::Image;
using host::PixelFormat;
using host::Samples;

// Every (colour, alpha) pair of 8-bit samples, one pixel each; green and
// blue vary too so that channel order mistakes show.
Image AllEightBitPairs(Alpha alpha) {
  Image image;
  image.width = 256;
  image.height = 256;
  image.samples = Samples::U8;
  image.alpha = alpha;
  image.Allocate();
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      // Alpha picks the row and colour the column, four samples to a pixel: colour 3 at alpha 2
      // starts at (2 * 256 + 3) * 4 = 2060. For premultiplied images this includes colours greater
      // than their alpha, which must survive as well.
      uint16_t* p = &image.ints[(a * 256 + c) * 4];
      p[0] = c;
      // Because 7 is odd, the product modulo 256 still takes every value once as c runs: c = 37
      // gives 259 & 255 = 3.
      p[1] = (c * 7) & 255;
      p[2] = 255 - c;
      p[3] = alpha == Alpha::Opaque ? 255 : a;
    }
  }
  return image;
}

TEST(PixelConvert, MatchingEightBitFilesPassThroughUntouched) {
  struct Case {
    const char* name;
    Alpha alpha;
    PixelFormat format;
  };
  // Each case pairs a file with a format of the same alpha convention, or with an opaque file,
  // whose alpha of 255 makes both conventions agree; no sample needs arithmetic.
  const Case cases[] = {
      {"straight into premiere 8", Alpha::Straight, PixelFormat::Pr8},
      {"premultiplied into after effects 8", Alpha::Premultiplied,
       PixelFormat::Ae8},
      {"opaque into premiere 8", Alpha::Opaque, PixelFormat::Pr8},
      {"opaque into after effects 8", Alpha::Opaque, PixelFormat::Ae8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image in = AllEightBitPairs(c.alpha);
    host::World world(c.format, 256, 256);
    host::ImageToWorld(in, world);
    // Counts pixels, adding one however many channels differ, so a broken conversion gives one
    // failure rather than thousands.
    size_t wrong = 0;
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        const uint16_t* p = &in.ints[(y * 256 + x) * 4];
        if (c.format == PixelFormat::Pr8) {
          const auto& w = world.At<doreza::PrPixel8>(x, y);
          wrong += w.red != p[0] || w.green != p[1] || w.blue != p[2] ||
                   w.alpha != p[3];
        } else {
          const auto& w = world.At<PF_Pixel>(x, y);
          wrong += w.red != p[0] || w.green != p[1] || w.blue != p[2] ||
                   w.alpha != p[3];
        }
      }
    }
    EXPECT_EQ(wrong, 0u);
    // A world has no opaque convention, so an opaque image is read back in the format's own:
    // straight for Premiere, premultiplied for After Effects.
    const Alpha back = c.alpha == Alpha::Opaque
                           ? (c.format == PixelFormat::Pr8 ? Alpha::Straight
                                                           : Alpha::Premultiplied)
                           : c.alpha;
    EXPECT_TRUE(host::WorldToImage(world, Samples::U8, back).ints == in.ints);
  }
}

TEST(PixelConvert, StraightFloatPassesUntouched) {
  // Chosen to expose any arithmetic, clamping or narrowing: negative zero, values outside 0..1,
  // infinity, and the first float above 1, which the slightest rounding would lose.
  const float values[] = {0.0f, -0.0f, 1.0f, 0.1f, -0.25f, 3.5f, 1e-30f,
                          65504.0f, std::numeric_limits<float>::infinity(),
                          std::nextafter(1.0f, 2.0f)};
  Image in;
  in.width = static_cast<int>(std::size(values));
  in.height = static_cast<int>(std::size(values));
  in.samples = Samples::Float;
  in.alpha = Alpha::Straight;
  in.Allocate();
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      float* p = &in.floats[(y * in.width + x) * 4];
      p[0] = values[x];
      p[1] = values[y];
      p[2] = -values[x];
      // Alpha steps along the diagonals, so colours meet zero, negative and infinite alphas, where
      // a stray multiply or divide would alter them.
      p[3] = values[(x + y) % in.width];
    }
  }
  host::World world(PixelFormat::Pr32f, in.width, in.height);
  host::ImageToWorld(in, world);
  const Image out = host::WorldToImage(world, Samples::Float, Alpha::Straight);
  // Bitwise, so that -0 and infinities count.
  EXPECT_EQ(std::memcmp(out.floats.data(), in.floats.data(),
                        in.floats.size() * sizeof(float)),
            0);
  // Looks inside the world too, since an error made on the way in and undone on the way out would
  // pass the round trip. Pixel (1, 2) must hold green 1 and alpha 0.1.
  const auto& corner = world.At<doreza::PrPixelF>(1, 2);
  EXPECT_EQ(corner.red, values[1]);
  EXPECT_EQ(corner.green, values[2]);
  EXPECT_EQ(corner.blue, -values[1]);
  EXPECT_EQ(corner.alpha, values[3]);
}

// OpenEXR's premultiplied floats reach Premiere Pro's straight world
// divided by alpha (0 where alpha is 0, which has no straight colour) and
// come back multiplied again; large enough to run on several threads.
TEST(PixelConvert, PremultipliedFloatRoundTrips) {
  const float values[] = {0.0f, -0.0f, 1.0f, 0.1f, -0.25f, 3.5f, 0.5f, 2.0f};
  const int n = static_cast<int>(std::size(values));
  Image in;
  in.width = 256;
  in.height = 256;
  in.samples = Samples::Half;
  in.alpha = Alpha::Premultiplied;
  in.Allocate();
  // The index is read as base-8 digits for red, green and alpha, so all 512 combinations occur
  // within the first 512 pixels. For i = 234 the digits are 2, 5 and 3: red 1, green 3.5, alpha
  // 0.1, and blue -1.
  for (int i = 0; i < in.width * in.height; ++i) {
    float* p = &in.floats[static_cast<size_t>(i) * 4];
    p[0] = values[i % n];
    p[1] = values[(i / n) % n];
    p[2] = -values[i % n];
    p[3] = values[(i / (n * n)) % n];
  }
  host::World world(PixelFormat::Pr32f, in.width, in.height);
  host::ImageToWorld(in, world);
  // Samples::Half does not round the floats in memory: an alpha of 0.1f must come back exactly.
  const Image out =
      host::WorldToImage(world, Samples::Half, Alpha::Premultiplied);
  size_t wrong = 0;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      const float* p = &in.floats[(static_cast<size_t>(y) * in.width + x) * 4];
      const float* q = &out.floats[(static_cast<size_t>(y) * in.width + x) * 4];
      const auto& w = world.At<doreza::PrPixelF>(x, y);
      // The test for zero also matches an alpha of -0, avoiding infinities and NaN. The comparison
      // is exact, so the conversion must divide as here; multiplying by a reciprocal could round
      // differently.
      const auto straight = [&](float c) { return p[3] == 0.0f ? 0.0f : c / p[3]; };
      wrong += w.red != straight(p[0]) || w.green != straight(p[1]) ||
               w.blue != straight(p[2]) || w.alpha != p[3];
      // The way back is judged from the world's values, not the input's: dividing and multiplying
      // again may round, and colour at alpha 0 is gone. Red 1 at alpha 0.5 becomes 2 and returns
      // as 1, but at alpha 0 it returns as 0.
      wrong += q[0] != w.red * p[3] || q[1] != w.green * p[3] ||
               q[2] != w.blue * p[3] || q[3] != p[3];
    }
  }
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
