// PF_Cmd_RENDER: the controls become one Settings record, the output's pixel
// format picks the kernel, and the rows of the frame are shared among
// threads.

#include <algorithm>
#include <thread>

#include "AE_EffectSuites.h"
#include "app/host_app.h"
#include "effect/commands.h"
#include "effect/control_settings.h"
#include "effect/param_table.h"
#include "effect/render_bands.h"
#include "effect/suite_scope.h"
#include "render/render_rows.h"
#include "render/settings.h"

namespace doreza {
namespace {

// Copies the controls into plain values, still in the panel's units: the pop-up as its choice
// number, the sliders on their 0 to 255 scale, the checkboxes as booleans. The entries read here
// must not be null, so Render checks the array first. The frei0r path feeds the same
// SettingsFromControls, so both derive their settings alike.
Settings ReadSettings(PF_ParamDef* params[]) {
  ControlValues controls;
  controls.backgroundColor = params[kBackgroundColorParam]->u.pd.value;
  controls.blackLevel = params[kBlackLevelParam]->u.fs_d.value;
  controls.softness = params[kSoftnessParam]->u.fs_d.value;
  controls.removeMatting = params[kRemoveMattingParam]->u.bd.value != 0;
  controls.clipHdr = params[kClipHdrParam]->u.bd.value != 0;
  return SettingsFromControls(controls);
}

// Runs one kernel over the area both worlds cover and returns once the last band is done. Pixel
// must match the layout of source and destination alike, since one type serves both.
template <typename Pixel>
PF_Err RenderFrame(const PF_LayerDef* src, PF_LayerDef* dst,
                   const Settings& settings) {
  if (src->data == nullptr || dst->data == nullptr) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  // The smaller extent keeps the kernel inside both buffers: a 1920 x 1080 source with a 1280 x
  // 1080 output renders 1280 columns.
  const int width = std::min(dst->width, src->width);
  const int height = std::min(dst->height, src->height);
  if (width <= 0 || height <= 0) return PF_Err_NONE;

  const int threads = RenderThreadCount(width, height,
                                        std::thread::hardware_concurrency());
  // With 8 cores, 1920 x 1080 becomes 8 bands of 135 rows. The captured src and dst still point at
  // the host's worlds, which is sound because RunBands joins its workers before it returns or
  // throws.
  RunBands(height, threads,
           [src, dst, width, settings](int firstRow, int endRow) {
             RenderRows<Pixel>(src, dst, firstRow, endRow, width, settings);
           });
  return PF_Err_NONE;
}

PF_Err RenderPremiere(PF_InData* in_data, PF_OutData* out_data,
                      const PF_LayerDef* src, PF_LayerDef* output,
                      const Settings& settings) {
  // Throws when the host lacks the suite, so the pointer needs no check below.
  SuiteScope<PF_PixelFormatSuite1> pixelFormats(
      in_data, out_data, kPFPixelFormatSuite, kPFPixelFormatSuiteVersion1);
  if (output == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  // Starts as invalid so that a format the host leaves unset ends in the default case.
  PrPixelFormat format = PrPixelFormat_Invalid;
  if (PF_Err err = pixelFormats->GetPixelFormat(output, &format)) return err;
  switch (format) {
    case PrPixelFormat_BGRA_4444_8u:
      return RenderFrame<PrPixel8>(src, output, settings);
    case PrPixelFormat_BGRA_4444_32f:
      return RenderFrame<PrPixelF>(src, output, settings);
    default:
      return PF_Err_BAD_CALLBACK_PARAM;
  }
}

}  // namespace

PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
              PF_LayerDef* output) {
  // A host that sends no parameter array, or a hole in it, gets the SDK's
  // error for a bad argument rather than a crash.
  if (params == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  // The header's entry may be null: it carries no value and is not read here.
  for (PF_ParamIndex i = kInputParam; i < kParamCount; ++i) {
    if (i != kHeaderParam && params[i] == nullptr) {
      return PF_Err_BAD_CALLBACK_PARAM;
    }
  }
  const Settings settings = ReadSettings(params);
  const PF_LayerDef* src = &params[kInputParam]->u.ld;
  if (IsPremiere(in_data)) {
    return RenderPremiere(in_data, out_data, src, output, settings);
  }
  if (output == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  // The flag marks 16-bit channels; without it the world is rendered as 8-bit.
  if (output->world_flags & PF_WorldFlag_DEEP) {
    return RenderFrame<PF_Pixel16>(src, output, settings);
  }
  return RenderFrame<PF_Pixel>(src, output, settings);
}

}  // namespace doreza
