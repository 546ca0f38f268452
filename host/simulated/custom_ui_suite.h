// The effect custom UI suite (versions 1 and 2): hands the plug-in the
// Drawbot reference of the context a draw event is for.
#pragma once

#include <cstddef>
#include <type_traits>

#include "AE_EffectUI.h"
#include "SPBasic.h"

namespace host {

class DrawbotCanvas;
class SuiteTable;

// The host's record behind a PF_ContextH; the plug-in sees only the
// PF_Context at its start.
struct HostContext {
  HostContext();
  HostContext(const HostContext&) = delete;
  HostContext& operator=(const HostContext&) = delete;

  PF_ContextH Handle() { return &self; }

  PF_Context context{};
  PF_ContextPtr self = &context;
  PF_ProgPtr effectRef = nullptr;   // the effect whose header this is
  DrawbotCanvas* canvas = nullptr;  // only while a draw event is under way
  PF_Err drawingRefError = 0;       // non-zero: the reference fails with it
  bool nullDrawingRef = false;      // succeed, but hand out no reference
};

void ProvideCustomUiSuites(SuiteTable& suites);

}  // namespace host
