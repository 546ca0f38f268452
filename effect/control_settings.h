// The controls' values, in the units the hosts store them (pop-up choice,
// slider 0..255, checkbox), and the Settings record the kernels take from
// them. Every host front end converts through here so that the same control
// values give the same bytes.
#pragma once

#include "AE_Effect.h"
#include "effect/param_table.h"
#include "render/settings.h"

namespace doreza {

struct ControlValues {
  PF_ParamValue backgroundColor =
      static_cast<PF_ParamValue>(Param(kBackgroundColorParam).dephault);
  PF_FpLong blackLevel = Param(kBlackLevelParam).dephault;
  PF_FpLong softness = Param(kSoftnessParam).dephault;
  bool removeMatting = Param(kRemoveMattingParam).dephault != 0;
  bool clipHdr = Param(kClipHdrParam).dephault != 0;
};

// The sliders run 0..255 whatever the frame's depth; the kernels want 0..1.
// Single precision first, so every host's double gives the same float.
inline float SliderToUnit(PF_FpLong value) {
  return static_cast<float>(value) / 255.0f;
}

inline Settings SettingsFromControls(const ControlValues& controls) {
  Settings s;
  s.whiteBackground = controls.backgroundColor == kBackgroundWhite;
  s.blackLevel = SliderToUnit(controls.blackLevel);
  s.softness = SliderToUnit(controls.softness);
  s.removeMatting = controls.removeMatting;
  s.clipHdr = controls.clipHdr;
  return s;
}

}  // namespace doreza
