/*
 * Takes an effect through registration, its two set-up commands and single renders on a simulated
 * host. The defaults read back after parameter set-up can serve as the controls of a render, which
 * packs them with the input world into an array built for that one command. Output data is reset
 * before each command sent from here.
 */
#include "host/render_frame.h"

namespace host {

RenderParams::RenderParams(const World* input, const Controls& controls) {
  // The pointers lead into this object's own defs_, so a copied object would point at the
  // original's; hence the deleted copy operations.
  for (size_t i = 0; i < defs_.size(); ++i) pointers_[i] = &defs_[i];

  defs_[0].param_type = PF_Param_LAYER;
  if (input != nullptr) defs_[0].u.ld = input->def();
  defs_[1].param_type = PF_Param_NO_DATA;
  defs_[2].param_type = PF_Param_POPUP;
  defs_[2].u.pd.value = controls.background;
  defs_[3].param_type = PF_Param_FLOAT_SLIDER;
  defs_[3].u.fs_d.value = controls.blackLevel;
  defs_[4].param_type = PF_Param_FLOAT_SLIDER;
  defs_[4].u.fs_d.value = controls.softness;
  defs_[5].param_type = PF_Param_CHECKBOX;
  defs_[5].u.bd.value = controls.removeMatting ? 1 : 0;
  defs_[6].param_type = PF_Param_CHECKBOX;
  // The ids differ from the array positions: the header at index 1 gets 6, and controls 2 to 6 get
  // 1 to 5.
  defs_[6].u.bd.value = controls.clipHdr ? 1 : 0;
  // The hosts pass the stored disk ids along with the values.
  for (int i = 1; i < 7; ++i) defs_[i].uu.id = i == 1 ? 6 : i - 1;
}

PF_Err StartEffect(SimulatedHost& host) {
  Registration registration;
  if (PF_Err err = host.Register(registration)) return err;
  host.ResetOutData();
  if (PF_Err err = host.Send(PF_Cmd_GLOBAL_SETUP)) return err;
  host.ResetOutData();
  return host.Send(PF_Cmd_PARAMS_SETUP);
}

// The case numbers are the positions RenderParams fills. A control the effect did not declare
// keeps the initial value from Controls.
Controls DeclaredDefaults(const SimulatedHost& host) {
  Controls controls;
  for (const DeclaredParam& p : host.declaredParams()) {
    switch (p.index) {
      case 2:
        controls.background = p.def.u.pd.dephault;
        break;
      case 3:
        controls.blackLevel = p.def.u.fs_d.dephault;
        break;
      case 4:
        controls.softness = p.def.u.fs_d.dephault;
        break;
      case 5:
        controls.removeMatting = p.def.u.bd.dephault != 0;
        break;
      case 6:
        controls.clipHdr = p.def.u.bd.dephault != 0;
        break;
      default:
        break;
    }
  }
  return controls;
}

PF_Err SendRender(SimulatedHost& host, World* input, World* output,
                  const Controls& controls) {
  RenderParams params(input, controls);
  PF_LayerDef* outputDef = output != nullptr ? &output->def() : nullptr;
  if (host.app() == App::Premiere && output != nullptr) {
    host.pixelFormats().SetFormat(outputDef, output->reportedFormat());
  }
  host.ResetOutData();
  return host.Send(PF_Cmd_RENDER, params.list(), outputDef, nullptr);
}

}  // namespace host
