/*
 * Routes the host's custom-UI events to the header's handlers. Events outside the parameter's
 * title and control areas, and event types without a handler, return PF_Err_NONE, so ignoring one
 * is not an error.
 */
#include "header/header_event.h"

#include "header/handlers.h"

namespace doreza {

PF_Err HeaderEvent(PF_InData* in_data, PF_OutData* out_data,
                   PF_EventExtra* extra) {
  const PF_EffectArea area = extra->effect_win.area;
  if (area != PF_EA_PARAM_TITLE && area != PF_EA_CONTROL) return PF_Err_NONE;
  switch (extra->e_type) {
    case PF_Event_DRAW:
      return header::Draw(in_data, extra);
    case PF_Event_DO_CLICK:
      return header::Click(in_data, out_data, extra);
    case PF_Event_ADJUST_CURSOR:
      return header::AdjustCursor(extra);
    default:
      return PF_Err_NONE;
  }
}

}  // namespace doreza
