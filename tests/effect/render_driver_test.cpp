// PF_Cmd_RENDER through the built module in both hosts: which kernel runs,
// what the controls do, which rows are written, and every failure result.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "AE_EffectSuites.h"
#include "host/simulated/render_frame.h"
#include "host/simulated/world.h"
#include "render/premiere_pixels.h"
#include "plugin_fixture.h"

namespace {

using doreza::PrPixel8;
using doreza::PrPixelF;
using host::App;
using host::Controls;
using host::PixelFormat;
using host::World;

// As a number this is 165, which differs from the 64 in each result byte of the overlap test, so
// there a rendered byte cannot pass for an unwritten one.
constexpr std::byte kUntouched{0xA5};

template <typename T>
std::vector<std::byte> Raw(const T& pixel) {
  std::vector<std::byte> bytes(sizeof pixel);
  std::memcpy(bytes.data(), &pixel, sizeof pixel);
  return bytes;
}

// Writes through Pixel(x, y), which finds the row whatever the layout. The caller must pass
// exactly one pixel of the world's own format: the size is not checked, and a longer vector would
// run past the last pixel of a row.
void Fill(World& world, const std::vector<std::byte>& pixel) {
  for (int y = 0; y < world.height(); ++y) {
    for (int x = 0; x < world.width(); ++x) {
      std::memcpy(world.Pixel(x, y), pixel.data(), pixel.size());
    }
  }
}

std::vector<std::byte> PixelAt(const World& world, int x, int y) {
  const std::byte* p = world.Pixel(x, y);
  // The braces choose the vector's iterator-range constructor, since pointers cannot become
  // std::byte elements. The length comes from the world's format, so the result matches Raw only
  // for the pixel type of that format.
  return {p, p + host::PixelBytes(world.format())};
}

// A world whose every byte, padding included, starts as kUntouched.
World Untouched(PixelFormat format, int width, int height,
                host::WorldLayout layout = {}) {
  World world(format, width, height, layout);
  std::fill(world.storage().begin(), world.storage().end(), kUntouched);
  return world;
}

// Reads storage() and not def().data, so it still works after a test has set def().data to null.
// An empty storage counts as untouched.
bool AllUntouched(const World& world) {
  for (std::byte b : world.storage()) {
    if (b != kUntouched) return false;
  }
  return true;
}

class RenderDriverTest : public doreza_test::PluginTest {
 protected:
  // Hands each test a host whose effect has already been through its start-up. The check is
  // EXPECT_EQ because GoogleTest's fatal ASSERT macros cannot be used in a function that returns a
  // value.
  std::unique_ptr<host::SimulatedHost> Started(App app) {
    auto h = MakeHost(app);
    EXPECT_EQ(host::StartEffect(*h), PF_Err_NONE);
    // Start-up may leave entries in the suite log. Clearing it here lets
    // KernelFollowsFlagsOrFormat read the log as what the render alone acquired.
    h->suites().ClearLog();
    return h;
  }
};

// Each case's input pixel gives a different result under each kernel, so a
// wrong choice cannot pass. Expected values are the transform's worked
// examples for each format.
TEST_F(RenderDriverTest, KernelFollowsFlagsOrFormat) {
  const Controls white = {{"Background Color", 2}};
  struct Case {
    const char* name;
    App app;
    PixelFormat format;
    A_long outputFlags;
    Controls controls;
    std::vector<std::byte> input, expected;
    // The input's flags when they differ from the output's: After Effects
    // goes by the output's alone.
    std::optional<A_long> inputFlags = std::nullopt;
  };
  // On white, an opaque 8-bit grey of 128 leaves alpha 255 - 128 = 127 and colour 0. The Premiere
  // BGRA case uses the same numbers with alpha stored last, so a kernel that took the channels in
  // After Effects order would give other bytes.
  const Case cases[] = {
      {"ae 8-bit, flags clear", App::AfterEffects, PixelFormat::Ae8, 0, {},
       Raw(PF_Pixel{128, 64, 64, 64}), Raw(PF_Pixel{64, 64, 64, 64})},
      {"ae 8-bit, writeable only", App::AfterEffects, PixelFormat::Ae8,
       PF_WorldFlag_WRITEABLE, white, Raw(PF_Pixel{255, 128, 128, 128}),
       Raw(PF_Pixel{127, 0, 0, 0})},
      {"ae 16-bit, deep bit", App::AfterEffects, PixelFormat::Ae16,
       PF_WorldFlag_DEEP, {}, Raw(PF_Pixel16{32768, 16384, 16384, 16384}),
       Raw(PF_Pixel16{16384, 16384, 16384, 16384})},
      {"ae 16-bit output, input without the deep bit", App::AfterEffects,
       PixelFormat::Ae16, PF_WorldFlag_DEEP, {},
       Raw(PF_Pixel16{32768, 16384, 16384, 16384}),
       Raw(PF_Pixel16{16384, 16384, 16384, 16384}), 0},
      {"premiere bgra, deep bit ignored", App::Premiere, PixelFormat::Pr8,
       PF_WorldFlag_DEEP, white, Raw(PrPixel8{128, 128, 128, 255}),
       Raw(PrPixel8{0, 0, 0, 127})},
      {"premiere bgra opaque white on white", App::Premiere, PixelFormat::Pr8,
       0, white, Raw(PrPixel8{255, 255, 255, 255}),
       Raw(PrPixel8{255, 255, 255, 0})},
      {"premiere BGra", App::Premiere, PixelFormat::Pr32f, 0, {},
       Raw(PrPixelF{0.0f, 0.25f, 0.5f, 1.0f}),
       Raw(PrPixelF{0.0f, 0.5f, 1.0f, 0.5f})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = Started(c.app);
    World input(c.format, 3, 2);
    World output(c.format, 3, 2);
    Fill(input, c.input);
    // Replaces whatever flags the World was built with, so the case alone decides what the driver
    // sees on the output.
    output.def().world_flags = c.outputFlags;
    // Tests whether a value is present, not whether it is non-zero: the case that gives 0 does
    // clear the input's flags, while the cases without a value keep the flags World set.
    if (c.inputFlags) input.def().world_flags = *c.inputFlags;
    ASSERT_EQ(host::SendRender(*h, &input, &output, c.controls), PF_Err_NONE);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(output, x, y), c.expected);
    }
    ExpectBalanced(*h);
    // After Effects renders must leave the log empty, because the world flags already tell the
    // depth. Premiere renders must have asked for the pixel format suite.
    const bool acquiredFormats = !h->suites().Log().empty();
    EXPECT_EQ(acquiredFormats, c.app == App::Premiere);
  }
}

TEST_F(RenderDriverTest, AeNeedsNoPixelFormatSuite) {
  auto h = Started(App::AfterEffects);
  // Refused only after Started, so that start-up runs as usual and just the render meets the
  // missing suite.
  h->suites().Refuse(kPFPixelFormatSuite);
  World input(PixelFormat::Ae8, 2, 2), output(PixelFormat::Ae8, 2, 2);
  Fill(input, Raw(PF_Pixel{128, 64, 64, 64}));
  EXPECT_EQ(host::SendRender(*h, &input, &output, {}), PF_Err_NONE);
  EXPECT_EQ(PixelAt(output, 1, 1), Raw(PF_Pixel{64, 64, 64, 64}));
}

// Opaque float grey pixels through each control setting.
TEST_F(RenderDriverTest, ControlsBecomeTheSettings) {
  struct Case {
    const char* name;
    Controls controls;
    PrPixelF input, expected;
  };
  const PrPixelF grey{0.5f, 0.5f, 0.5f, 1.0f};
  const PrPixelF hdr{0.5f, 1.0f, 2.0f, 1.0f};
  // 100.41 made single first and then divided is 0.393764734f; divided in
  // double precision it would round below that and let this grey show.
  const PrPixelF atLevel{0.393764734f, 0.393764734f, 0.393764734f, 1.0f};
  // The sliders run from 0 to 255 and are divided by 255: 63.75 becomes 0.25 and 127.5 becomes
  // 0.5, and (0.5 - 0.25) / 0.5 gives the expected alpha of 0.5. In the last two cases only the
  // 2.0 channel changes: it is cut to 1 with no controls given and stays 2 with clipping off.
  const Case cases[] = {
      {"black", {{"Background Color", 1}}, grey,
       {1, 1, 1, 0.5f}},
      {"white", {{"Background Color", 2}}, grey,
       {0, 0, 0, 0.5f}},
      {"pop-up 0 is not white", {{"Background Color", 0}},
       grey, {1, 1, 1, 0.5f}},
      {"pop-up 3 is not white", {{"Background Color", 3}},
       grey, {1, 1, 1, 0.5f}},
      {"black level and softness over 255",
       {{"Black Level", 63.75}, {"Softness", 127.5}},
       grey, {1, 1, 1, 0.5f}},
      {"black level in single precision",
       {{"Black Level", 100.41}, {"Softness", 0}},
       atLevel, {0, 0, 0, 0}},
      {"matting kept", {{"Remove Color Matting", 0}},
       grey, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"hdr clipped", {}, hdr, {0.5f, 1, 1, 1}},
      {"hdr kept", {{"Clip HDR Results", 0}}, hdr,
       {0.5f, 1, 2, 1}},
  };
  // Checks the premise of the single-precision case before anything renders: if the literal were
  // not exactly the level the division gives, that case would no longer sit on the boundary.
  ASSERT_EQ(static_cast<float>(100.41) / 255.0f, 0.393764734f);
  // One host serves all the cases, so settings kept from an earlier render would show up as a
  // wrong result in a later one.
  auto h = Started(App::Premiere);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World input(PixelFormat::Pr32f, 1, 1), output(PixelFormat::Pr32f, 1, 1);
    input.At<PrPixelF>(0, 0) = c.input;
    ASSERT_EQ(host::SendRender(*h, &input, &output, c.controls), PF_Err_NONE);
    const PrPixelF out = output.At<PrPixelF>(0, 0);
    // Exact comparison holds because the expected values, 0, 0.5, 1 and 2, are exact in binary.
    // Going channel by channel makes a failure name the channel.
    EXPECT_EQ(out.blue, c.expected.blue);
    EXPECT_EQ(out.green, c.expected.green);
    EXPECT_EQ(out.red, c.expected.red);
    EXPECT_EQ(out.alpha, c.expected.alpha);
  }
}

TEST_F(RenderDriverTest, BadPixelsOrFormatFailBadParam) {
  struct Case {
    const char* name;
    App app;
    // False means the output world is passed as null, or that the world's data pointer is set to
    // null, before the render.
    bool output, inputData, outputData;
    PrPixelFormat reported;
  };
  const PrPixelFormat bgra = PrPixelFormat_BGRA_4444_8u;
  const Case cases[] = {
      {"ae, no output world", App::AfterEffects, false, true, true, bgra},
      {"ae, input data null", App::AfterEffects, true, false, true, bgra},
      {"ae, output data null", App::AfterEffects, true, true, false, bgra},
      {"premiere, no output world", App::Premiere, false, true, true, bgra},
      {"premiere, input data null", App::Premiere, true, false, true, bgra},
      {"premiere, output data null", App::Premiere, true, true, false, bgra},
      {"premiere, 16-bit", App::Premiere, true, true, true,
       PrPixelFormat_BGRA_4444_16u},
      {"premiere, argb", App::Premiere, true, true, true,
       PrPixelFormat_ARGB_4444_8u},
      {"premiere, invalid", App::Premiere, true, true, true,
       PrPixelFormat_Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = Started(c.app);
    // 300 x 300 is 90000 pixels, above the 65536 at which RenderThreadCount starts to use more
    // threads, so the refusal is tested on a frame of threaded size.
    World input(PixelFormat::Pr8, 300, 300);
    World output = Untouched(PixelFormat::Pr8, 300, 300);
    output.ReportAs(c.reported);
    if (!c.inputData) input.def().data = nullptr;
    if (!c.outputData) output.def().data = nullptr;
    EXPECT_EQ(host::SendRender(*h, &input, c.output ? &output : nullptr, {}),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_TRUE(AllUntouched(output));
    // The suite must go back on the failing paths too, such as when the format it reported is
    // refused.
    ExpectBalanced(*h);
  }
}

// Refused, or "acquired" with no suite by a faulty host: either way there
// is no suite to use and none to give back.
TEST_F(RenderDriverTest, NoPixelFormatSuiteIsMissingSuite) {
  for (const bool null : {false, true}) {
    SCOPED_TRACE(null ? "null suite" : "refused");
    auto h = Started(App::Premiere);
    if (null) {
      h->suites().AnswerNull(kPFPixelFormatSuite, 1);
    } else {
      h->suites().Refuse(kPFPixelFormatSuite);
    }
    World input(PixelFormat::Pr8, 4, 4);
    World output = Untouched(PixelFormat::Pr8, 4, 4);
    EXPECT_EQ(host::SendRender(*h, &input, &output, {}), A_Err_MISSING_SUITE);
    // The host shows return_msg to the user only when this flag is set, so the flag and the text
    // are checked together.
    EXPECT_TRUE(h->outData().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    EXPECT_STREQ(h->outData().return_msg, "Not able to acquire AEFX Suite.");
    EXPECT_TRUE(AllUntouched(output));
    ExpectBalanced(*h);
  }
}

TEST_F(RenderDriverTest, GetPixelFormatErrorIsTheResult) {
  auto h = Started(App::Premiere);
  // This code differs from the bad-parameter and missing-suite results the other tests expect, so
  // a driver that put its own error in place of the suite's would fail here.
  h->pixelFormats().FailGetPixelFormat(PF_Err_INVALID_CALLBACK);
  World input(PixelFormat::Pr8, 4, 4);
  World output = Untouched(PixelFormat::Pr8, 4, 4);
  EXPECT_EQ(host::SendRender(*h, &input, &output, {}),
            PF_Err_INVALID_CALLBACK);
  EXPECT_TRUE(AllUntouched(output));
  ExpectBalanced(*h);
}

// Input and output of different sizes: only the overlap is written, in each
// layout a host may use (padded rows, bottom-up rows), small frames on the
// calling thread and large ones over threads.
TEST_F(RenderDriverTest, WritesOnlyTheOverlapInEveryLayout) {
  struct Case {
    const char* name;
    int inW, inH, outW, outH;
    host::WorldLayout inLayout, outLayout;
  };
  // The overlap takes the smaller width and the smaller height: 480x270 into 320x240 gives
  // 320x240, or 76800 pixels, enough for threads, while 40x30 into 30x40 gives only 900. The last
  // case has 100000 pixels but a single shared row, and there are never more threads than rows.
  const Case cases[] = {
      {"output smaller, threaded", 480, 270, 320, 240, {}, {}},
      {"input narrower, threaded", 300, 400, 400, 300, {}, {}},
      {"single thread", 40, 30, 30, 40, {}, {}},
      {"padded rows", 300, 300, 290, 310, {12, false}, {20, false}},
      {"bottom-up rows", 300, 300, 310, 290, {0, true}, {8, true}},
      {"one row, 100000 wide", 100000, 1, 100000, 2, {}, {}},
  };
  const PF_Pixel in{128, 64, 64, 64}, expected{64, 64, 64, 64};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = Started(App::AfterEffects);
    World input(PixelFormat::Ae8, c.inW, c.inH, c.inLayout);
    World output = Untouched(PixelFormat::Ae8, c.outW, c.outH, c.outLayout);
    Fill(input, Raw(in));
    ASSERT_EQ(host::SendRender(*h, &input, &output, {}), PF_Err_NONE);
    // The overlap holds the result; everything else, padding included, is
    // as the host supplied it.
    std::vector<std::byte> expectedBytes(output.storage().size(), kUntouched);
    const std::vector<std::byte> result = Raw(expected);
    for (int y = 0; y < std::min(c.inH, c.outH); ++y) {
      for (int x = 0; x < std::min(c.inW, c.outW); ++x) {
        // Measured from the start of storage, so padding and bottom-up rows are already counted in
        // and the expected bytes land where the output's own pixel lies.
        const auto offset = output.Pixel(x, y) - output.storage().data();
        std::copy(result.begin(), result.end(), expectedBytes.begin() + offset);
      }
    }
    // Compares the whole storage, so a write into padding, or beyond the overlap to the right or
    // below, fails as surely as a wrong pixel.
    EXPECT_TRUE(std::ranges::equal(output.storage(), expectedBytes));
  }
}

TEST_F(RenderDriverTest, EmptyOverlapSucceedsWithoutWriting) {
  // Input width, input height, output width, output height. Each case empties the overlap another
  // way: no input columns, no output rows, or an input without rows and an output without columns.
  const int sizes[][4] = {{0, 10, 10, 10}, {10, 10, 10, 0}, {10, 0, 0, 10}};
  for (const auto& s : sizes) {
    auto h = Started(App::Premiere);
    World input(PixelFormat::Pr8, s[0], s[1]);
    World output = Untouched(PixelFormat::Pr8, s[2], s[3]);
    // A zero-sized world has no memory; the driver must not mind.
    std::byte stand_in[16];
    // Null data would give PF_Err_BAD_CALLBACK_PARAM, as BadPixelsOrFormatFailBadParam expects. A
    // non-null pointer lets the render get past that check to the empty overlap.
    if (input.def().data == nullptr) {
      input.def().data = reinterpret_cast<PF_PixelPtr>(stand_in);
    }
    if (output.def().data == nullptr) {
      output.def().data = reinterpret_cast<PF_PixelPtr>(stand_in);
    }
    EXPECT_EQ(host::SendRender(*h, &input, &output, {}), PF_Err_NONE);
    EXPECT_TRUE(AllUntouched(output));
    ExpectBalanced(*h);
  }
}

}  // namespace
