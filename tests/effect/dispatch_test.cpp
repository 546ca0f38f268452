// Registration, the command table and the exception boundary.

#include <climits>
#include <cstring>
#include <vector>

#include "AE_EffectUI.h"
#include "build_values.h"
#include "doreza_version.h"
#include "host/simulated/render_frame.h"
#include "plugin_fixture.h"

namespace {

using doreza_test::PluginTest;
using host::App;

TEST_F(PluginTest, RegistrationPassesTheEffectIdentity) {
  auto h = MakeHost(App::AfterEffects);
  host::Registration reg;
  ASSERT_EQ(h->Register(reg), PF_Err_NONE);
  ASSERT_TRUE(reg.called);
  // The host finds its record of the plug-in through this pointer alone.
  EXPECT_EQ(reg.hostPointer, h->registrationPointer());
  EXPECT_EQ(reg.name, "ORVO Doreza");
  EXPECT_EQ(reg.matchName, "Orvo Doreza");
  EXPECT_EQ(reg.category, "ORVO");
  EXPECT_EQ(reg.entryPoint, "EffectMain");
  EXPECT_EQ(reg.kind, 1699105620);  // 'eFKT'
  EXPECT_EQ(reg.apiMajor, 13);
  EXPECT_EQ(reg.apiMinor, 29);
  EXPECT_EQ(reg.reserved, 8);
  EXPECT_EQ(reg.supportUrl, std::string("https://") + kSiteHost);
}

TEST_F(PluginTest, RegistrationReturnsWhateverTheCallbackReturns) {
  for (PF_Err callbackResult : {PF_Err_NONE, PF_Err{7}, PF_Err{-1},
                                PF_Err{PF_Err_OUT_OF_MEMORY}}) {
    auto h = MakeHost(App::Premiere);
    host::Registration reg;
    EXPECT_EQ(h->Register(reg, callbackResult), callbackResult);
  }
}

// Commands the effect does not answer must leave every record alone.
TEST_F(PluginTest, UnhandledCommandsReturnZeroAndTouchNothing) {
  const std::vector<PF_Cmd> commands = {
      2, 3, 5, 6, 7, 8, 9, 10, 12, 13, 14, 16, 17, 100, 1 << 20,
      INT_MAX, -1, -2, -15, INT_MIN};
  for (App app : {App::AfterEffects, App::Premiere}) {
    for (PF_Cmd cmd : commands) {
      SCOPED_TRACE(cmd);
      auto h = MakeHost(app);
      std::memset(&h->outData(), 0xA5, sizeof(PF_OutData));
      PF_OutData before = h->outData();
      unsigned char extra[256];
      std::memset(extra, 0x5A, sizeof extra);
      EXPECT_EQ(h->Send(cmd, nullptr, nullptr, extra), PF_Err_NONE);
      EXPECT_EQ(std::memcmp(&before, &h->outData(), sizeof before), 0);
      for (unsigned char byte : extra) ASSERT_EQ(byte, 0x5A);
      EXPECT_TRUE(h->suites().Log().empty());
    }
  }
}

TEST_F(PluginTest, AboutWritesExactlyThreeLines) {
  for (App app : {App::AfterEffects, App::Premiere}) {
    auto h = MakeHost(app);
    h->ResetOutData();
    ASSERT_EQ(h->Send(PF_Cmd_ABOUT), PF_Err_NONE);
    const std::string expected =
        std::string("ORVO Doreza ") + kVersionText + "\r" +
        "Makes black or white transparent: brightness becomes alpha.\r" +
        kSiteHost;
    EXPECT_EQ(std::string(h->outData().return_msg), expected);
    EXPECT_TRUE(h->suites().Log().empty());
  }
}

struct BoundaryCase {
  host::CallbackThrow kind;
  PF_Err expected;
};

// An exception from anywhere below EffectMain becomes a result: an integer
// is passed through, anything else is 512.
TEST_F(PluginTest, ExceptionsBecomeResults) {
  const BoundaryCase cases[] = {
      {host::CallbackThrow::Integer, 7},
      {host::CallbackThrow::Standard, 512},
  };
  for (const BoundaryCase& c : cases) {
    auto h = MakeHost(App::AfterEffects);
    h->ThrowFromAddParam(c.kind);
    EXPECT_EQ(h->Send(PF_Cmd_PARAMS_SETUP), c.expected);
  }
}

struct EventCase {
  PF_WindowType window;
  PF_ParamIndex index;
};

// Only events for the header parameter in the effect window reach the
// header; the rest are answered with 0 and left as they came.
TEST_F(PluginTest, EventsOutsideTheHeaderAreIgnored) {
  const EventCase cases[] = {
      {PF_Window_COMP, 1}, {PF_Window_LAYER, 1}, {PF_Window_NONE, 1},
      {PF_Window_EFFECT, 0}, {PF_Window_EFFECT, 2}, {PF_Window_EFFECT, 6},
      {PF_Window_EFFECT, -1},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window << "/" << c.index);
    auto h = MakeHost(App::AfterEffects);
    PF_Context context{};
    context.w_type = c.window;
    PF_ContextPtr contextPtr = &context;
    PF_EventExtra extra;
    std::memset(&extra, 0x3C, sizeof extra);
    extra.contextH = &contextPtr;
    extra.e_type = PF_Event_DRAW;
    extra.effect_win.index = c.index;
    extra.effect_win.area = PF_EA_PARAM_TITLE;
    const PF_EventExtra before = extra;
    EXPECT_EQ(h->Send(PF_Cmd_EVENT, nullptr, nullptr, &extra), PF_Err_NONE);
    EXPECT_EQ(std::memcmp(&before, &extra, sizeof extra), 0);
    EXPECT_TRUE(h->suites().Log().empty());
  }
}

// A host that sends nonsense gets the SDK's error for a bad argument, or
// is ignored, and never a crash.
TEST_F(PluginTest, NonsenseFromTheHostGetsAnErrorNotACrash) {
  for (App app : {App::AfterEffects, App::Premiere}) {
    auto h = MakeHost(app);
    ASSERT_EQ(host::StartEffect(*h), PF_Err_NONE);
    EXPECT_EQ(h->Send(PF_Cmd_EVENT, nullptr, nullptr, nullptr), PF_Err_NONE);
    EXPECT_EQ(h->Send(PF_Cmd_RENDER, nullptr, nullptr, nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
    PF_ParamDef input{};
    PF_ParamDef* holes[7] = {&input};
    EXPECT_EQ(h->Send(PF_Cmd_RENDER, holes, nullptr, nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
    ExpectBalanced(*h);
  }
}

}  // namespace
