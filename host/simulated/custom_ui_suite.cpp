/*
 * Gives a plug-in access to the drawing reference for an event's context. The plug-in holds a
 * handle to a PF_Context, which is the first member of the host's larger record; each call checks
 * the handle and steps back to that record, whose fields decide the answer. Both suite versions
 * share the same drawing function.
 */
#include "host/simulated/custom_ui_suite.h"

#include "AE_EffectSuites.h"
#include "host/simulated/drawbot_canvas.h"
#include "host/simulated/suite_table.h"

namespace host {
namespace {

constexpr A_u_long kContextMagic = 0x68647243;  // 'hdrC'

static_assert(std::is_standard_layout_v<HostContext>);
// ContextOf casts a PF_Context pointer to its HostContext, which holds only while the context sits
// at the very start of a standard-layout struct.
static_assert(offsetof(HostContext, context) == 0);

HostContext* ContextOf(PF_ContextH contextH) {
  // Both levels of the handle are checked before the magic is read; a context not set up by the
  // HostContext constructor fails on the magic.
  if (contextH == nullptr || *contextH == nullptr ||
      (*contextH)->magic != kContextMagic) {
    return nullptr;
  }
  return reinterpret_cast<HostContext*>(*contextH);
}

PF_Err GetDrawingReference(const PF_ContextH contextH, DRAWBOT_DrawRef* out) {
  HostContext* host = ContextOf(contextH);
  if (host == nullptr || out == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  // An injected error takes precedence over a missing canvas, so it shows outside draw events too.
  if (host->drawingRefError != 0) return host->drawingRefError;
  // Outside a draw event there is nothing to draw into.
  if (host->canvas == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  *out = host->nullDrawingRef ? nullptr : host->canvas->Ref();
  return PF_Err_NONE;
}

// Only the effect whose event it is may ask, and this host draws nothing
// asynchronously.
PF_Err GetContextAsyncManager(PF_InData* in_data, PF_EventExtra* extra,
                              void**) {
  HostContext* host = extra != nullptr ? ContextOf(extra->contextH) : nullptr;
  if (in_data == nullptr || host == nullptr ||
      in_data->effect_ref != host->effectRef) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  return PF_Err_INVALID_CALLBACK;
}

constexpr PF_EffectCustomUISuite1 kSuite1 = {&GetDrawingReference};
constexpr PF_EffectCustomUISuite2 kSuite2 = {&GetDrawingReference,
                                             &GetContextAsyncManager};

}  // namespace

HostContext::HostContext() {
  context.magic = kContextMagic;
  context.w_type = PF_Window_EFFECT;
}

void ProvideCustomUiSuites(SuiteTable& suites) {
  suites.Provide(kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1,
                 &kSuite1);
  suites.Provide(kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion2,
                 &kSuite2);
}

}  // namespace host
