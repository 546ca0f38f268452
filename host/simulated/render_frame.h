// Rendering one frame through the effect the way the hosts do: the
// parameter array the effect declared, with the input world and the
// control values, the output world, and in Premiere Pro the output's pixel
// format on record.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "AE_Effect.h"
#include "host/simulated/simulated_host.h"
#include "host/simulated/world.h"

namespace host {

// Control values by parameter name, each in the parameter's own units: a
// pop-up's choice number from 1, a slider's value, a checkbox's 0 or 1.
// A control not named keeps the value the effect declared.
using Controls = std::map<std::string, double>;

// The parameter array of one render command, laid out as the effect
// declared it: index 0 carries the input world, every other index the
// parameter declared there. Throws std::invalid_argument for a control
// that names no declared parameter with a value.
class RenderParams {
 public:
  RenderParams(const SimulatedHost& host, const World* input,
               const Controls& controls);
  RenderParams(const RenderParams&) = delete;
  RenderParams& operator=(const RenderParams&) = delete;

  PF_ParamDef** list() { return pointers_.data(); }
  PF_ParamDef& at(int index) { return defs_.at(index); }
  size_t size() const { return defs_.size(); }

 private:
  std::vector<PF_ParamDef> defs_;
  std::vector<PF_ParamDef*> pointers_;
};

// Registration, global set-up and parameter set-up, in the hosts' order.
// Returns the first non-zero result. What the plug-in registered goes to
// `registration` when given.
PF_Err StartEffect(SimulatedHost& host, Registration* registration = nullptr);

// Sends PF_Cmd_RENDER for `input` into `output` (either may be null, for
// the effect's error paths). In Premiere Pro the output's reported format
// is put on record first. Safe to call from several threads at once with
// worlds of their own. Requires the parameter set-up to have run.
PF_Err SendRender(SimulatedHost& host, World* input, World* output,
                  const Controls& controls = {});

}  // namespace host
