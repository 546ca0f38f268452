// The module's two exported functions: registration and the command entry.

#include "AE_Effect.h"
#include "AE_EffectUI.h"
#include "config/build_config.h"
#include "effect/commands.h"
#include "effect/effect_identity.h"
#include "effect/param_table.h"
#include "header/header_event.h"

#include <string>

namespace {

// Registers the effect with the host, then serves its commands. Registration passes the command
// entry as the string "EffectMain", so that text must stay equal to the exported function's name.
// Each command goes through one switch to its handler, and the handler's result, or an error it
// throws, becomes the return value. Nothing here is kept between calls.
constexpr A_long kEffectKind = 0x65464B54;  // 'eFKT'
constexpr A_long kApiVersionMajor = 13;
constexpr A_long kApiVersionMinor = 29;
constexpr A_long kReservedInfo = 8;

bool IsHeaderEvent(const PF_EventExtra* extra) {
  // Both the handle and the pointer it holds are tested before w_type is read; the order of the
  // tests matters.
  return extra != nullptr && extra->contextH != nullptr &&
         *extra->contextH != nullptr &&
         (*extra->contextH)->w_type == PF_Window_EFFECT &&
         extra->effect_win.index == doreza::kHeaderParam;
}

PF_Err Dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
  switch (cmd) {
    case PF_Cmd_ABOUT:
      return doreza::About(in_data, out_data);
    case PF_Cmd_GLOBAL_SETUP:
      return doreza::GlobalSetup(in_data, out_data);
    case PF_Cmd_PARAMS_SETUP:
      return doreza::ParamsSetup(in_data, out_data);
    case PF_Cmd_RENDER:
      return doreza::Render(in_data, out_data, params, output);
    case PF_Cmd_EVENT: {
      auto* event = static_cast<PF_EventExtra*>(extra);
      if (!IsHeaderEvent(event)) return PF_Err_NONE;
      return doreza::HeaderEvent(in_data, out_data, event);
    }
    // A command without a handler reports success, as does an event outside the header.
    default:
      return PF_Err_NONE;
  }
}

}  // namespace

extern "C" DllExport PF_Err PluginDataEntryFunction2(
    PF_PluginDataPtr inPtr, PF_PluginDataCB2 inPluginDataCallBackPtr,
    SPBasicSuite* /*inSPBasicSuitePtr*/, const char* /*inHostName*/,
    const char* /*inHostVersion*/) {
  // A named string, so the characters behind c_str() live until the callback returns.
  const std::string supportUrl =
      std::string("https://") + config::Build().siteHost;
  return inPluginDataCallBackPtr(
      inPtr, doreza::kEffectName, doreza::kEffectMatchName,
      doreza::kEffectCategory, "EffectMain", kEffectKind, kApiVersionMajor,
      kApiVersionMinor, kReservedInfo, supportUrl.c_str());
}

// The single exception boundary: nothing thrown below reaches the host.
extern "C" DllExport PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data,
                                       PF_OutData* out_data,
                                       PF_ParamDef* params[],
                                       PF_LayerDef* output, void* extra) {
  try {
    return Dispatch(cmd, in_data, out_data, params, output, extra);
  } catch (PF_Err err) {
    // A thrown PF_Err keeps its own code; the catch-all below would replace it with the generic
    // one.
    return err;
  } catch (...) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}
