// Placeholder until the header lands: events are left to the host.

#include "header/header_event.h"

namespace doreza {

PF_Err HeaderEvent(PF_InData*, PF_OutData*, PF_EventExtra*) {
  return PF_Err_NONE;
}

}  // namespace doreza
