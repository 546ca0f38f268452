// The Drawbot reference of the context a draw event is for.
#pragma once

#include "AE_Effect.h"
#include "AE_EffectUI.h"
#include "DrawbotSuite.h"

namespace doreza::header {

// False, with `out` null, when the host gives no reference: through the
// custom UI suite's version 2, or version 1 when 2 is missing.
bool GetDrawingRef(const PF_InData* in_data, PF_ContextH context,
                   DRAWBOT_DrawRef& out);

}  // namespace doreza::header
