// The command handlers EffectMain dispatches to.
#pragma once

#include "AE_Effect.h"

namespace doreza {

// The PF_Err results go back to the host unchanged through EffectMain, which also turns anything
// these handlers throw into an error code.
PF_Err About(PF_InData* in_data, PF_OutData* out_data);
PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data);
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data);
void HeaderParamUI(PF_InData* in_data, PF_ParamDef& def);
PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
              PF_LayerDef* output);

}  // namespace doreza
