// The parameter table: names, types, disk ids, ranges and defaults that
// saved projects depend on.

#include <string>
#include <vector>

#include "plugin_fixture.h"

namespace {

using doreza_test::PluginTest;
using host::App;

// Sends the parameter set-up command through a simulated host, which records the parameters the
// effect adds, and checks those records. One test compares the full table under both applications,
// where just the header's UI flags and size differ. The other makes a chosen add call fail and
// checks what is left behind.
struct HeaderUi {
  App app;
  A_long flags;
  A_short width, height;
};

TEST_F(PluginTest, DeclaresHeaderAndFiveControlsInOrder) {
  const HeaderUi hosts[] = {{App::AfterEffects, 65, 0, 0},
                            {App::Premiere, 2, 440, 22}};
  for (const HeaderUi& expected : hosts) {
    auto h = MakeHost(expected.app);
    h->ResetOutData();
    ASSERT_EQ(h->Send(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    // One more than the six declared, because the count includes the input layer, which is
    // parameter 0 and is not added by the effect.
    EXPECT_EQ(h->outData().num_params, 7);
    const auto& p = h->declaredParams();
    // Stops the test here on a wrong count, since the checks below index the list directly.
    ASSERT_EQ(p.size(), 6u);
    for (size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i].index, A_long(i + 1));

    const PF_ParamDef& header = p[0].def;
    EXPECT_EQ(header.param_type, 9);
    EXPECT_STREQ(header.name, "");
    // Ids are independent of position: the header is declared first but has id 6, while the
    // controls after it have ids 1 to 5. Renumbering them by position would break the link to
    // saved values.
    EXPECT_EQ(header.uu.id, 6);
    EXPECT_EQ(header.ui_flags, expected.flags);
    EXPECT_EQ(header.ui_width, expected.width);
    EXPECT_EQ(header.ui_height, expected.height);
    EXPECT_EQ(header.flags, 0);

    const PF_ParamDef& popup = p[1].def;
    EXPECT_EQ(popup.param_type, 7);
    EXPECT_STREQ(popup.name, "Background Color");
    EXPECT_EQ(popup.uu.id, 1);
    EXPECT_EQ(p[1].choices, "Black|White");
    EXPECT_EQ(popup.u.pd.num_choices, 2);
    // Popup values count from 1, so 1 selects "Black" and 2 would select "White".
    EXPECT_EQ(popup.u.pd.value, 1);
    EXPECT_EQ(popup.u.pd.dephault, 1);

    struct SliderRow {
      const char* name;
      A_long id;
      float value;
    };
    const SliderRow sliders[] = {{"Black Level", 2, 0.0f},
                                 {"Softness", 3, 255.0f}};
    for (int s = 0; s < 2; ++s) {
      const PF_ParamDef& d = p[2 + s].def;
      EXPECT_EQ(d.param_type, 10);
      EXPECT_STREQ(d.name, sliders[s].name);
      EXPECT_EQ(d.uu.id, sliders[s].id);
      EXPECT_EQ(d.u.fs_d.valid_min, 0.0f);
      EXPECT_EQ(d.u.fs_d.valid_max, 255.0f);
      EXPECT_EQ(d.u.fs_d.slider_min, 0.0f);
      EXPECT_EQ(d.u.fs_d.slider_max, 255.0f);
      // The value is compared as a double and the default as a float; 0 and 255 are exact in both.
      EXPECT_EQ(d.u.fs_d.value, double(sliders[s].value));
      EXPECT_EQ(d.u.fs_d.dephault, sliders[s].value);
      EXPECT_EQ(d.u.fs_d.precision, 0);
      EXPECT_EQ(d.u.fs_d.display_flags, 0);
      EXPECT_EQ(d.u.fs_d.phase, 0.0);
      EXPECT_EQ(d.u.fs_d.fs_flags, 0);
    }

    const char* checkboxes[] = {"Remove Color Matting", "Clip HDR Results"};
    for (int c = 0; c < 2; ++c) {
      const PF_ParamDef& d = p[4 + c].def;
      EXPECT_EQ(d.param_type, 4);
      EXPECT_STREQ(d.name, checkboxes[c]);
      // Gives ids 4 and 5, which here equal the places in the recorded list; the parameter indexes
      // are 5 and 6.
      EXPECT_EQ(d.uu.id, 4 + c);
      EXPECT_EQ(d.u.bd.value, 1);
      EXPECT_EQ(d.u.bd.dephault, 1);
    }
    // Starts at 1 to leave out the header, the one entry with UI settings of its own.
    for (size_t i = 1; i < p.size(); ++i) {
      EXPECT_EQ(p[i].def.ui_flags, 0);
      EXPECT_EQ(p[i].def.ui_width, 0);
      EXPECT_EQ(p[i].def.ui_height, 0);
      EXPECT_EQ(p[i].def.flags, 0);
    }
    EXPECT_TRUE(h->suites().Log().empty());
  }
}

// A refused add ends the set-up with the host's error: later parameters are
// not declared and the count is left as it was.
TEST_F(PluginTest, RefusedAddEndsSetUpWithItsError) {
  // Refuses each of the six adds in turn. With refused = 3, two parameters are already recorded
  // and the third is not.
  for (int refused = 1; refused <= 6; ++refused) {
    SCOPED_TRACE(refused);
    auto h = MakeHost(App::AfterEffects);
    h->FailAddParam(refused, PF_Err_OUT_OF_MEMORY);
    // A count the effect would not write itself, so finding 99 afterwards shows that the field was
    // not touched.
    h->outData().num_params = 99;
    EXPECT_EQ(h->Send(PF_Cmd_PARAMS_SETUP), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(h->declaredParams().size(), size_t(refused - 1));
    EXPECT_EQ(h->outData().num_params, 99);
  }
  auto h = MakeHost(App::Premiere);
  // A different error code under the other application shows that the host's own error is
  // returned, not one fixed value.
  h->FailAddParam(3, PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(h->Send(PF_Cmd_PARAMS_SETUP), PF_Err_INTERNAL_STRUCT_DAMAGED);
  ASSERT_EQ(h->declaredParams().size(), 2u);
  EXPECT_EQ(h->declaredParams()[0].def.param_type, PF_Param_NO_DATA);
  EXPECT_STREQ(h->declaredParams()[1].def.name, "Background Color");
}

}  // namespace
