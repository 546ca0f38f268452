/*
 * Builds the custom UI suites an effect uses to get from its context handle to a drawing
 * reference, and registers both versions in the suite table. The handle leads back to the
 * HostContext around it, whose fields decide the answer.
 */
#include "host/custom_ui_suite.h"

#include "AE_EffectSuites.h"
#include "host/drawbot_canvas.h"
#include "host/suite_table.h"

namespace host {
namespace {

constexpr A_u_long kContextMagic = 0x68647243;  // 'hdrC'

// GetDrawingReference casts a PF_Context pointer to HostContext, which holds only while context is
// the first member of a standard-layout type.
static_assert(std::is_standard_layout_v<HostContext>);
static_assert(offsetof(HostContext, context) == 0);

PF_Err GetDrawingReference(const PF_ContextH contextH, DRAWBOT_DrawRef* out) {
  if (contextH == nullptr || *contextH == nullptr || out == nullptr ||
      (*contextH)->magic != kContextMagic) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  auto* host = reinterpret_cast<HostContext*>(*contextH);
  // A set error wins even when canvas is null; on either error *out stays unwritten.
  if (host->drawingRefError != 0) return host->drawingRefError;
  // Outside a draw event there is nothing to draw into.
  if (host->canvas == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  *out = host->nullDrawingRef ? nullptr : host->canvas->Ref();
  return PF_Err_NONE;
}

// Fails without writing the output pointer.
PF_Err GetContextAsyncManager(PF_InData*, PF_EventExtra*, void**) {
  return PF_Err_INVALID_CALLBACK;
}

constexpr PF_EffectCustomUISuite1 kSuite1 = {&GetDrawingReference};
constexpr PF_EffectCustomUISuite2 kSuite2 = {&GetDrawingReference,
                                             &GetContextAsyncManager};

}  // namespace

HostContext::HostContext() {
  // Without this mark GetDrawingReference rejects the context.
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
