/*
 * Fetches the Drawbot reference for an event's context from whichever version of the custom UI
 * suite the host offers, holding that suite just for the call.
 */
#include "header/drawing_ref.h"

#include "AE_EffectSuites.h"
#include "header/held_suite.h"

namespace doreza::header {
namespace {

template <typename Suite>
bool AskSuite(const Suite* suite, PF_ContextH context, DRAWBOT_DrawRef& out) {
  // A call that reports success but leaves the reference null counts as a failure too.
  return suite->PF_GetDrawingReference(context, &out) == PF_Err_NONE &&
         out != nullptr;
}

}  // namespace

bool GetDrawingRef(const PF_InData* in_data, PF_ContextH context,
                   DRAWBOT_DrawRef& out) {
  out = nullptr;
  {
    HeldSuite<PF_EffectCustomUISuite2> v2(in_data->pica_basicP,
                                          kPFEffectCustomUISuite,
                                          kPFEffectCustomUISuiteVersion2);
    // Version 2's answer is final: if its call fails, version 1 is not tried.
    if (v2) return AskSuite(v2.get(), context, out);
  }
  HeldSuite<PF_EffectCustomUISuite1> v1(in_data->pica_basicP,
                                        kPFEffectCustomUISuite,
                                        kPFEffectCustomUISuiteVersion1);
  if (!v1) return false;
  return AskSuite(v1.get(), context, out);
}

}  // namespace doreza::header
