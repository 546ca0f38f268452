// The effect's parameters, one row each in the order of declaration.
// params.cpp declares from this table, the render driver reads by its
// indices, and the doreza tool names controls by its names. Indices and
// disk ids are stored in the hosts' projects: never renumber them.
#pragma once

#include "AE_Effect.h"

namespace doreza {

// Choices of "Background Color", numbered from 1 in the order of its list;
// stored in projects like the indices below.
enum BackgroundChoice : PF_ParamValue {
  kBackgroundBlack = 1,
  kBackgroundWhite = 2,
};

// Positions in the host's parameter array.
enum ParamIndex : PF_ParamIndex {
  kInputParam = 0,  // the layer, supplied by the host
  kHeaderParam,     // no value: a place for the custom header
  kBackgroundColorParam,
  kBlackLevelParam,
  kSoftnessParam,
  kRemoveMattingParam,
  kClipHdrParam,
  kParamCount,
};

struct ParamRow {
  ParamIndex index;
  PF_ParamType type;
  A_long diskId;
  const char* name;
  double dephault;      // pop-up choice from 1, slider value, checkbox 0 or 1
  float min, max;       // sliders: the valid and the slider range
  const char* choices;  // pop-ups: "First|Second", choice 1 first
};

// The header is declared first although its disk id is the highest.
inline constexpr ParamRow kParamTable[] = {
    {kHeaderParam, PF_Param_NO_DATA, 6, "", 0, 0, 0, nullptr},
    {kBackgroundColorParam, PF_Param_POPUP, 1, "Background Color",
     kBackgroundBlack, 0, 0, "Black|White"},
    {kBlackLevelParam, PF_Param_FLOAT_SLIDER, 2, "Black Level", 0, 0, 255,
     nullptr},
    {kSoftnessParam, PF_Param_FLOAT_SLIDER, 3, "Softness", 255, 0, 255,
     nullptr},
    {kRemoveMattingParam, PF_Param_CHECKBOX, 4, "Remove Color Matting", 1, 0,
     0, nullptr},
    {kClipHdrParam, PF_Param_CHECKBOX, 5, "Clip HDR Results", 1, 0, 0,
     nullptr},
};

constexpr const ParamRow& Param(ParamIndex index) {
  return kParamTable[index - kHeaderParam];
}

constexpr bool RowsFollowTheIndices() {
  for (PF_ParamIndex i = kHeaderParam; i < kParamCount; ++i) {
    if (kParamTable[i - kHeaderParam].index != i) return false;
  }
  return sizeof kParamTable / sizeof kParamTable[0] ==
         kParamCount - kHeaderParam;
}
static_assert(RowsFollowTheIndices());

}  // namespace doreza
