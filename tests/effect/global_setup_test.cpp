// Global set-up: version word, flags, and Premiere Pro's pixel formats.

#include <vector>

#include "doreza_version.h"
#include "plugin_fixture.h"

namespace {

using doreza_test::PluginTest;
using host::App;

constexpr PF_OutFlags kOutFlags = 33588224;     // bits 10, 15, 25
constexpr PF_OutFlags2 kOutFlags2 = 134217728;  // bit 27
constexpr PrPixelFormat kBGra = static_cast<PrPixelFormat>(1634879298);
constexpr PrPixelFormat kBgra = static_cast<PrPixelFormat>(1634887522);

TEST_F(PluginTest, AfterEffectsSetUpUsesNoSuite) {
  auto h = MakeHost(App::AfterEffects);
  // The flags are assigned, not or-ed into what the host put there.
  h->outData().out_flags = -1;
  h->outData().out_flags2 = -1;
  ASSERT_EQ(h->Send(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  EXPECT_EQ(h->outData().my_version, kVersionWord);
  EXPECT_EQ(h->outData().out_flags, kOutFlags);
  EXPECT_EQ(h->outData().out_flags2, kOutFlags2);
  EXPECT_TRUE(h->suites().Log().empty());
  EXPECT_TRUE(h->pixelFormats().Declared().empty());
}

TEST_F(PluginTest, PremiereSetUpDeclaresFloatThenEightBitBGRA) {
  auto h = MakeHost(App::Premiere);
  h->outData().out_flags = -1;
  ASSERT_EQ(h->Send(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  EXPECT_EQ(h->outData().my_version, kVersionWord);
  EXPECT_EQ(h->outData().out_flags, kOutFlags);
  EXPECT_EQ(h->outData().out_flags2, kOutFlags2);
  EXPECT_EQ(h->pixelFormats().ClearCount(), 1);
  EXPECT_EQ(h->pixelFormats().Declared(),
            (std::vector<PrPixelFormat>{kBGra, kBgra}));
  EXPECT_EQ(h->suites().Log(),
            (std::vector<std::string>{"acquire PF Pixel Format Suite 1",
                                      "release PF Pixel Format Suite 1"}));
  ExpectBalanced(*h);
}

// Refused, or "acquired" with no suite by a faulty host: nothing to use
// and nothing to give back.
TEST_F(PluginTest, PremiereNeedsPixelFormatSuite) {
  for (const bool null : {false, true}) {
    SCOPED_TRACE(null ? "null suite" : "refused");
    auto h = MakeHost(App::Premiere);
    if (null) {
      h->suites().AnswerNull("PF Pixel Format Suite", 1);
    } else {
      h->suites().Refuse("PF Pixel Format Suite");
    }
    h->ResetOutData();
    EXPECT_EQ(h->Send(PF_Cmd_GLOBAL_SETUP), 13);
    EXPECT_EQ(h->outData().out_flags, kOutFlags | 256);
    EXPECT_EQ(h->outData().out_flags2, kOutFlags2);
    EXPECT_STREQ(h->outData().return_msg, "Not able to acquire AEFX Suite.");
    EXPECT_TRUE(h->pixelFormats().Declared().empty());
    EXPECT_EQ(h->pixelFormats().ClearCount(), 0);
    // Nothing was acquired, so nothing may be released.
    EXPECT_EQ(h->suites().Log(),
              (std::vector<std::string>{
                  null ? "null PF Pixel Format Suite 1"
                       : "refuse PF Pixel Format Suite 1"}));
    ExpectBalanced(*h);
  }
}

}  // namespace
