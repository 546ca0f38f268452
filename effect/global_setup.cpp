// About text and global set-up: identity, version word, flags and, under
// Premiere Pro, the pixel formats we render.

#include "AE_EffectSuites.h"
#include "doreza_version.h"
#include "app/host_app.h"
#include "config/build_config.h"
#include "effect/commands.h"
#include "effect/effect_identity.h"
#include "effect/suite_scope.h"

namespace doreza {
namespace {

constexpr PF_OutFlags kOutFlags = PF_OutFlag_PIX_INDEPENDENT |
                                  PF_OutFlag_CUSTOM_UI |
                                  PF_OutFlag_DEEP_COLOR_AWARE;
constexpr PF_OutFlags2 kOutFlags2 = PF_OutFlag2_SUPPORTS_THREADED_RENDERING;

// CMake packs the word for the PiPL; it must be the SDK's packing.
static_assert(kVersionWord == PF_VERSION(kVersionMajor, kVersionMinor,
                                         kVersionPatch, kVersionStage,
                                         kVersionBuild));
// The fields must fit, or the word would name another version.
static_assert(kVersionMajor < 64 && kVersionMinor < 16 && kVersionPatch < 16 &&
              kVersionStage < 4 && kVersionBuild < 512);
static_assert(kOutFlags == 33588224 && kOutFlags2 == 134217728);

}  // namespace

PF_Err About(PF_InData* in_data, PF_OutData* out_data) {
  in_data->utils->ansi.sprintf(out_data->return_msg, "%s %d.%d.%d\r%s\r%s",
                               kEffectName, kVersionMajor, kVersionMinor,
                               kVersionPatch, kEffectSummary,
                               config::Build().siteHost);
  return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data) {
  out_data->my_version = kVersionWord;
  out_data->out_flags = kOutFlags;
  out_data->out_flags2 = kOutFlags2;
  if (!IsPremiere(in_data)) return PF_Err_NONE;

  SuiteScope<PF_PixelFormatSuite1> pixelFormats(
      in_data, out_data, kPFPixelFormatSuite, kPFPixelFormatSuiteVersion1);
  // The host keeps its own list when these fail; nothing to report.
  pixelFormats->ClearSupportedPixelFormats(in_data->effect_ref);
  pixelFormats->AddSupportedPixelFormat(in_data->effect_ref,
                                        PrPixelFormat_BGRA_4444_32f);
  pixelFormats->AddSupportedPixelFormat(in_data->effect_ref,
                                        PrPixelFormat_BGRA_4444_8u);
  return PF_Err_NONE;
}

}  // namespace doreza
