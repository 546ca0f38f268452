// Rendering one frame through the effect the way the hosts do: the
// parameter array with the input world and the five control values, the
// output world, and in Premiere Pro the output's pixel format on record.
#pragma once

#include <array>

#include "AE_Effect.h"
#include "host/simulated_host.h"
#include "host/world.h"

namespace host {

// The five controls, in their own units (the sliders 0..255).
struct Controls {
  PF_ParamValue background = 1;  // pop-up: 1 Black, 2 White
  double blackLevel = 0.0;
  double softness = 255.0;
  bool removeMatting = true;
  bool clipHdr = true;
};

// The parameter array of one render command; index 0 carries the input
// world, index 1 is the header (no data), 2-6 the controls.
class RenderParams {
 public:
  RenderParams(const World* input, const Controls& controls);
  RenderParams(const RenderParams&) = delete;
  RenderParams& operator=(const RenderParams&) = delete;

  PF_ParamDef** list() { return pointers_.data(); }
  PF_ParamDef& at(int index) { return defs_[index]; }

 private:
  std::array<PF_ParamDef, 7> defs_{};
  std::array<PF_ParamDef*, 7> pointers_{};
};

// Registration, global set-up and parameter set-up, in the hosts' order.
// Returns the first non-zero result.
PF_Err StartEffect(SimulatedHost& host);

// The controls as the effect declared them (its defaults); requires the
// parameter set-up to have run.
Controls DeclaredDefaults(const SimulatedHost& host);

// Sends PF_Cmd_RENDER for `input` into `output` (either may be null, for
// the effect's error paths). In Premiere Pro the output's reported format
// is put on record first.
PF_Err SendRender(SimulatedHost& host, World* input, World* output,
                  const Controls& controls);

}  // namespace host
