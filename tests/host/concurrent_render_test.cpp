// Hosts with multi-frame rendering send several renders at once, each from
// a thread of their own; every frame must come out as if it were alone.

#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "host/simulated/render_frame.h"
#include "host/simulated/world.h"
#include "render/premiere_pixels.h"
#include "tests/effect/plugin_fixture.h"

namespace {

using host::App;
using host::Controls;
using host::PixelFormat;
using host::World;

// The vector is exactly sizeof(T) bytes long, and RenderedAsExpected takes that length as the size
// of a pixel, so T must be the pixel type of the frame's own format.
template <typename T>
std::vector<std::byte> Raw(const T& pixel) {
  std::vector<std::byte> bytes(sizeof pixel);
  std::memcpy(bytes.data(), &pixel, sizeof pixel);
  return bytes;
}

// One frame's work: large enough that each render also spreads its rows
// over worker threads. Input and expected pixels are the transform's worked
// examples.
struct Frame {
  PixelFormat format;
  int width, height;
  Controls controls;
  // One pixel each, not a whole frame: input is repeated over the frame before rendering, and
  // every output pixel is held against expected.
  std::vector<std::byte> input, expected;
};

bool RenderedAsExpected(const Frame& f, const World& output) {
  const size_t size = f.expected.size();
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) {
      if (std::memcmp(output.Pixel(x, y), f.expected.data(), size) != 0) {
        return false;
      }
    }
  }
  return true;
}

class ConcurrentRenderTest : public doreza_test::PluginTest {};

TEST_F(ConcurrentRenderTest, TwoFramesAtOnceThroughEffectMain) {
  const Controls white = {{"Background Color", 2}};
  struct Pair {
    App app;
    Frame a, b;
  };
  // The frames of a pair differ in format, size and controls, so settings or buffers leaking from
  // one render into the other would give wrong pixels. With a white background, 8-bit grey 128
  // becomes alpha 255 - 128 = 127 and colour 0. Without it, the float pixel's largest colour, 0.5,
  // becomes alpha, and 0, 0.25, 0.5 divided by it give 0, 0.5, 1.
  const Pair pairs[] = {
      {App::AfterEffects,
       {PixelFormat::Ae8, 320, 240, white, Raw(PF_Pixel{255, 128, 128, 128}),
        Raw(PF_Pixel{127, 0, 0, 0})},
       {PixelFormat::Ae16, 300, 300, {},
        Raw(PF_Pixel16{32768, 16384, 16384, 16384}),
        Raw(PF_Pixel16{16384, 16384, 16384, 16384})}},
      {App::Premiere,
       {PixelFormat::Pr8, 320, 240, white,
        Raw(doreza::PrPixel8{128, 128, 128, 255}),
        Raw(doreza::PrPixel8{0, 0, 0, 127})},
       {PixelFormat::Pr32f, 300, 300, {},
        Raw(doreza::PrPixelF{0.0f, 0.25f, 0.5f, 1.0f}),
        Raw(doreza::PrPixelF{0.0f, 0.5f, 1.0f, 0.5f})}},
  };
  constexpr int kRounds = 8;
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.app == App::Premiere ? "Premiere" : "After Effects");
    auto h = MakeHost(pair.app);
    ASSERT_EQ(host::StartEffect(*h), PF_Err_NONE);

    // The count must equal the number of threads started below, or they would wait for ever. A
    // latch works once, so each pair makes its own.
    std::latch start(2);
    auto renderMany = [&](const Frame& f, std::vector<PF_Err>& results,
                          std::vector<bool>& correct) {
      World input(f.format, f.width, f.height);
      for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
          std::memcpy(input.Pixel(x, y), f.input.data(), f.input.size());
        }
      }
      // The input is filled before this point, so that both threads reach their first render
      // together instead of one finishing while the other still prepares.
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        // A new world each round keeps correct pixels left by an earlier round from passing for
        // this one's.
        World output(f.format, f.width, f.height);
        results.push_back(host::SendRender(*h, &input, &output, f.controls));
        correct.push_back(RenderedAsExpected(f, output));
      }
    };
    // Each thread appends to its own vectors, so no lock is needed; they are read only after the
    // joins.
    std::vector<PF_Err> resultsA, resultsB;
    std::vector<bool> correctA, correctB;
    std::thread a(renderMany, std::cref(pair.a), std::ref(resultsA),
                  std::ref(correctA));
    std::thread b(renderMany, std::cref(pair.b), std::ref(resultsB),
                  std::ref(correctB));
    a.join();
    b.join();

    // Comparing whole vectors checks the number of rounds as well as each result.
    EXPECT_EQ(resultsA, std::vector<PF_Err>(kRounds, PF_Err_NONE));
    EXPECT_EQ(resultsB, std::vector<PF_Err>(kRounds, PF_Err_NONE));
    EXPECT_EQ(correctA, std::vector<bool>(kRounds, true));
    EXPECT_EQ(correctB, std::vector<bool>(kRounds, true));
    ExpectBalanced(*h);
  }
}

}  // namespace
