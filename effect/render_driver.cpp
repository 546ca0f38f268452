// Placeholder until the render driver lands: frames pass through untouched.

#include "effect/commands.h"

namespace doreza {

PF_Err Render(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*) {
  return PF_Err_NONE;
}

}  // namespace doreza
