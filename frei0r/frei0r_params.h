// The effect's controls as frei0r parameters: what hosts list (names and
// explanations that an editor shows beside the controls) and how frei0r's
// values, doubles from 0 to 1 and booleans, map onto the controls' own
// units.
#pragma once

#include "effect/control_settings.h"

namespace doreza::frei0r {

struct Frei0rParam {
  ParamIndex control;  // the effect control it sets
  int type;            // F0R_PARAM_BOOL or F0R_PARAM_DOUBLE
  const char* name;
  const char* explanation;
};

inline constexpr int kFrei0rParamCount = 5;
extern const Frei0rParam kFrei0rParams[kFrei0rParamCount];

// Sets parameter `index` from a host's value. A value outside frei0r's
// 0..1 is held to it, a NaN keeps the control as it was, an unknown index
// changes nothing.
void SetParam(ControlValues& controls, int index, double value);

// The value a host reads back, in frei0r's 0..1.
double GetParam(const ControlValues& controls, int index);

}  // namespace doreza::frei0r
