// The effect's custom header: drawing, clicks and the cursor.
#pragma once

#include "AE_Effect.h"
#include "AE_EffectUI.h"

namespace doreza {

PF_Err HeaderEvent(PF_InData* in_data, PF_OutData* out_data,
                   PF_EventExtra* extra);

}  // namespace doreza
