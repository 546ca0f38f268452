// What the simulated host refuses of add_param, as a strict host would: a
// fault in the effect's declarations then fails its parameter set-up.

#include <gtest/gtest.h>

#include <functional>

#include "host/simulated/simulated_host.h"
#include "tests/effect/plugin_fixture.h"

namespace {

using host::App;

// Builds one valid slider and one valid pop-up, and derives each faulty definition from them by
// changing a single field, so that a refusal points to that field. Each case goes to add_param on
// its own simulated host, and the test compares the returned error with the counts of declared
// parameters and recorded refusals. Fields left unset are zero, so the slider's valid and
// displayed ranges both run from 0 to 255.
PF_ParamDef Slider() {
  PF_ParamDef def{};
  def.param_type = PF_Param_FLOAT_SLIDER;
  def.u.fs_d.valid_max = 255;
  def.u.fs_d.slider_max = 255;
  def.u.fs_d.dephault = 255;
  return def;
}

// The choices are one string split at '|', so "Black|White" must go with num_choices 2; defaults
// count from 1, so 1 picks Black.
PF_ParamDef Popup() {
  PF_ParamDef def{};
  def.param_type = PF_Param_POPUP;
  def.u.pd.num_choices = 2;
  def.u.pd.dephault = 1;
  def.u.pd.u.namesptr = "Black|White";
  return def;
}

TEST(StrictHostTest, AddParamRefusesWhatNoHostCouldHold) {
  struct Case {
    const char* name;
    PF_ParamDef def;
    PF_ParamIndex index;
    bool foreignEffectRef;
    PF_Err expected;
  };
  // The definition is taken by value, so the edit changes a copy that is then returned.
  auto with = [](PF_ParamDef def, const std::function<void(PF_ParamDef&)>& f) {
    f(def);
    return def;
  };
  // Index -1 appends. On a new host the next explicit index is 1, because 0 belongs to the input
  // layer, so 2 would leave a gap.
  const Case cases[] = {
      {"slider", Slider(), -1, false, PF_Err_NONE},
      {"pop-up at the next index", Popup(), 1, false, PF_Err_NONE},
      {"another effect's effect_ref", Slider(), -1, true,
       PF_Err_BAD_CALLBACK_PARAM},
      {"index not the next", Slider(), 2, false, PF_Err_INVALID_INDEX},
      {"type the host does not hold",
       with(Slider(), [](PF_ParamDef& d) { d.param_type = PF_Param_CUSTOM; }),
       -1, false, PF_Err_UNRECOGNIZED_PARAM_TYPE},
      {"valid range reversed",
       with(Slider(), [](PF_ParamDef& d) { d.u.fs_d.valid_min = 256; }), -1,
       false, PF_Err_BAD_CALLBACK_PARAM},
      {"slider range wider than the valid one",
       with(Slider(), [](PF_ParamDef& d) { d.u.fs_d.slider_max = 300; }), -1,
       false, PF_Err_BAD_CALLBACK_PARAM},
      {"default outside the slider",
       with(Slider(), [](PF_ParamDef& d) { d.u.fs_d.dephault = 255.5f; }), -1,
       false, PF_Err_BAD_CALLBACK_PARAM},
      {"fewer choices than num_choices",
       with(Popup(), [](PF_ParamDef& d) { d.u.pd.num_choices = 3; }), -1,
       false, PF_Err_BAD_CALLBACK_PARAM},
      {"no choice list",
       with(Popup(), [](PF_ParamDef& d) { d.u.pd.u.namesptr = nullptr; }), -1,
       false, PF_Err_BAD_CALLBACK_PARAM},
      {"default not a choice",
       with(Popup(), [](PF_ParamDef& d) { d.u.pd.dephault = 3; }), -1, false,
       PF_Err_BAD_CALLBACK_PARAM},
  };
  int other = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case keeps the counts and the next index independent of earlier cases.
    host::SimulatedHost h(doreza_test::Module(), App::AfterEffects);
    PF_ParamDef def = c.def;
    const PF_ProgPtr ref = c.foreignEffectRef
                               ? reinterpret_cast<PF_ProgPtr>(&other)
                               : h.inData().effect_ref;
    EXPECT_EQ(h.inData().inter.add_param(ref, c.index, &def), c.expected);
    const bool refused = c.expected != PF_Err_NONE;
    EXPECT_EQ(h.declaredParams().size(), refused ? 0u : 1u);
    EXPECT_EQ(h.refusals().size(), refused ? 1u : 0u);
  }
}

}  // namespace
