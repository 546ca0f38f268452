/*
 * Translates in both directions between frei0r's 0 to 1 values and the effect's own control units.
 * The table fixes the order hosts see, while each row's control field decides what SetParam and
 * GetParam touch, so a parameter's position and its meaning are separate. Slider ranges are read
 * from the effect's parameter table, so a range changed there changes here too. The values
 * themselves live in the ControlValues the caller passes in.
 */
#include "frei0r/frei0r_params.h"

extern "C" {
#include <frei0r.h>
}

#include <algorithm>
#include <cmath>

namespace doreza::frei0r {

// Names as an editor's effect panel shows them. The frei0r names of the
// sliders and switches are the effect's own; the pop-up becomes a switch,
// since frei0r has no list parameter.
const Frei0rParam kFrei0rParams[kFrei0rParamCount] = {
    {kBackgroundColorParam, F0R_PARAM_BOOL, "White Background",
     "Off: black becomes transparent. On: white becomes transparent."},
    {kBlackLevelParam, F0R_PARAM_DOUBLE, Param(kBlackLevelParam).name,
     "Distance from the background at or below which a pixel becomes fully "
     "transparent (0 to 1; 0 to 255 in After Effects and Premiere Pro)."},
    {kSoftnessParam, F0R_PARAM_DOUBLE, Param(kSoftnessParam).name,
     "How far above the black level pixels fade in to fully opaque (0 to 1); "
     "0 gives a hard edge."},
    {kRemoveMattingParam, F0R_PARAM_BOOL, Param(kRemoveMattingParam).name,
     "Divides the background back out of half-transparent pixels, so that "
     "glows and smoke keep their colour over a new background."},
    {kClipHdrParam, F0R_PARAM_BOOL, Param(kClipHdrParam).name,
     "Keeps colours within 0 to 1. frei0r frames are 8-bit, whose colours "
     "always are, so it changes nothing here; it is kept so that settings "
     "carry over from After Effects and Premiere Pro."},
};

namespace {

// frei0r's rule for booleans: [0, 0.5[ is false, [0.5, 1] true.
bool IsOn(double value) { return value >= 0.5; }

// Maps 0..1 linearly onto the row's range: with 0 to 255, a unit of 0.2 gives 51. Fractions are
// kept, so 0.5 gives 127.5.
double Slider(const ParamRow& row, double unit) {
  return row.min + unit * (static_cast<double>(row.max) - row.min);
}

// The inverse of Slider: 51 on a 0 to 255 row gives 0.2. The row's max must differ from its min,
// or this divides by zero.
double Unit(const ParamRow& row, double slider) {
  return (slider - row.min) / (static_cast<double>(row.max) - row.min);
}

}  // namespace

void SetParam(ControlValues& controls, int index, double value) {
  // NaN has to be turned away before the clamp, which would pass it through because comparisons
  // with NaN are false.
  if (index < 0 || index >= kFrei0rParamCount || std::isnan(value)) return;
  // Also keeps sliders within their range: 1.5 becomes 1 and so 255, not 382.5.
  value = std::clamp(value, 0.0, 1.0);
  const ParamIndex control = kFrei0rParams[index].control;
  switch (control) {
    case kBackgroundColorParam:
      controls.backgroundColor =
          IsOn(value) ? kBackgroundWhite : kBackgroundBlack;
      break;
    case kBlackLevelParam:
      controls.blackLevel = Slider(Param(control), value);
      break;
    case kSoftnessParam:
      controls.softness = Slider(Param(control), value);
      break;
    case kRemoveMattingParam:
      controls.removeMatting = IsOn(value);
      break;
    case kClipHdrParam:
      controls.clipHdr = IsOn(value);
      break;
    default:
      break;
  }
}

// Switches read back as exactly 0 or 1, whatever was sent: a host that sets 0.7 gets 1.
double GetParam(const ControlValues& controls, int index) {
  if (index < 0 || index >= kFrei0rParamCount) return 0.0;
  const ParamIndex control = kFrei0rParams[index].control;
  switch (control) {
    case kBackgroundColorParam:
      return controls.backgroundColor == kBackgroundWhite ? 1.0 : 0.0;
    case kBlackLevelParam:
      return Unit(Param(control), controls.blackLevel);
    case kSoftnessParam:
      return Unit(Param(control), controls.softness);
    case kRemoveMattingParam:
      return controls.removeMatting ? 1.0 : 0.0;
    case kClipHdrParam:
      return controls.clipHdr ? 1.0 : 0.0;
    default:
      return 0.0;
  }
}

}  // namespace doreza::frei0r
