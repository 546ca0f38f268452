/*
 * Takes an effect from registration to rendered frames. StartEffect runs registration and the two
 * set-ups and stops at the first non-zero result. What the host recorded during parameter set-up
 * is then copied by RenderParams into a new array for each render, with the control values written
 * over the declared ones. Concurrent renders therefore share no parameter values.
 */
#include "host/simulated/render_frame.h"

#include <stdexcept>

namespace host {
namespace {

// Writes the union member that param_type selects. A pop-up drops the fraction, so 2.9 becomes
// choice 2; a checkbox takes any non-zero value, such as 0.5, as 1.
void SetValue(PF_ParamDef& def, double value) {
  switch (def.param_type) {
    case PF_Param_POPUP:
      def.u.pd.value = static_cast<PF_ParamValue>(value);
      break;
    case PF_Param_FLOAT_SLIDER:
      def.u.fs_d.value = value;
      break;
    case PF_Param_CHECKBOX:
      def.u.bd.value = value != 0 ? 1 : 0;
      break;
    default:
      throw std::invalid_argument(std::string("parameter \"") + def.name +
                                  "\" holds no value");
  }
}

}  // namespace

RenderParams::RenderParams(const SimulatedHost& host, const World* input,
                           const Controls& controls) {
  const std::vector<DeclaredParam>& declared = host.declaredParams();
  if (declared.empty()) {
    throw std::logic_error("render before the parameter set-up");
  }
  // Three declared parameters make four slots, 0 to 3; slots start zeroed.
  defs_.resize(declared.size() + 1);
  defs_[0].param_type = PF_Param_LAYER;
  // Copies the layer record, not the pixels, so the input world must outlive this array.
  if (input != nullptr) defs_[0].u.ld = input->def();
  // The host declared them at consecutive indices; each keeps its disk id
  // and the value it was declared with.
  for (const DeclaredParam& p : declared) defs_.at(p.index) = p.def;
  for (const auto& [name, value] : controls) {
    bool found = false;
    // Slot 0 is the layer and is skipped; of two equal names the first is set.
    for (size_t i = 1; i < defs_.size() && !found; ++i) {
      if (name == defs_[i].name) {
        SetValue(defs_[i], value);
        found = true;
      }
    }
    if (!found) {
      throw std::invalid_argument("the effect declared no parameter \"" +
                                  name + "\"");
    }
  }
  // Pointers are taken last, since a resize of defs_ would leave them dangling.
  for (PF_ParamDef& def : defs_) pointers_.push_back(&def);
}

PF_Err StartEffect(SimulatedHost& host, Registration* registration) {
  Registration registered;
  if (PF_Err err = host.Register(registration ? *registration : registered)) {
    return err;
  }
  // One out-record from here on: the flags of global set-up stay in it.
  host.ResetOutData();
  if (PF_Err err = host.Send(PF_Cmd_GLOBAL_SETUP)) return err;
  return host.Send(PF_Cmd_PARAMS_SETUP);
}

PF_Err SendRender(SimulatedHost& host, World* input, World* output,
                  const Controls& controls) {
  RenderParams params(host, input, controls);
  PF_LayerDef* outputDef = output != nullptr ? &output->def() : nullptr;
  if (host.app() == App::Premiere && output != nullptr) {
    // Must precede the command, so that the format is already on record while the effect renders.
    host.pixelFormats().SetFormat(outputDef, output->reportedFormat());
  }
  return host.SendRender(params.list(), outputDef);
}

}  // namespace host
