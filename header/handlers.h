// The header's event handlers, reached from HeaderEvent once the event's
// area has been checked.
#pragma once

#include "AE_Effect.h"
#include "AE_EffectUI.h"

namespace doreza::header {

PF_Err Draw(PF_InData* in_data, PF_EventExtra* extra);
PF_Err Click(PF_InData* in_data, PF_OutData* out_data, PF_EventExtra* extra);
PF_Err AdjustCursor(PF_EventExtra* extra);

}  // namespace doreza::header
