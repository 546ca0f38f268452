// The frei0r entry points: what ffmpeg, MLT (melt, Kdenlive, Shotcut) and
// GStreamer call. An instance is one effect in a host's graph; it holds its
// frame size and its control values and nothing else, and nothing in this
// module is shared between instances, so hosts may run any number of them
// on threads of their own.

extern "C" {
#include <frei0r.h>
}

#include <climits>
#include <new>
#include <thread>

#include "doreza_version.h"
#include "effect/control_settings.h"
#include "effect/effect_identity.h"
#include "frei0r/bgra_frame.h"
#include "frei0r/frei0r_params.h"
#include "render/premiere_pixels.h"

// The frei0r functions are all this module exports (exports.map).
#define FREI0R_EXPORT __attribute__((visibility("default")))

namespace {

struct Instance {
  int width = 0;
  int height = 0;
  doreza::ControlValues controls;
};

// Rows are addressed with a 32-bit byte stride.
constexpr unsigned kMaxWidth = INT_MAX / sizeof(doreza::PrPixel8);
constexpr unsigned kMaxHeight = INT_MAX;

}  // namespace

extern "C" {

// Nothing to set up or tear down: the module has no global state.
FREI0R_EXPORT int f0r_init(void) { return 1; }
FREI0R_EXPORT void f0r_deinit(void) {}

FREI0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (info == nullptr) return;
  info->name = doreza::kEffectName;
  info->author = doreza::kEffectMaker;
  info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
  // Byte order blue, green, red, alpha with straight alpha: Premiere Pro's
  // 8-bit layout, which the kernels render exactly.
  info->color_model = F0R_COLOR_MODEL_BGRA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = kVersionMajor;
  info->minor_version = kVersionMinor;
  info->num_params = doreza::frei0r::kFrei0rParamCount;
  info->explanation = doreza::kEffectSummary;
}

FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
  if (info == nullptr || param_index < 0 ||
      param_index >= doreza::frei0r::kFrei0rParamCount) {
    return;
  }
  const doreza::frei0r::Frei0rParam& param =
      doreza::frei0r::kFrei0rParams[param_index];
  info->name = param.name;
  info->type = param.type;
  info->explanation = param.explanation;
}

// frei0r asks for sizes that are multiples of 8 up to 2048; hosts send any
// size, so every size the kernels can address is taken, 0 included (such
// an instance renders nothing).
FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width,
                                           unsigned int height) {
  if (width > kMaxWidth || height > kMaxHeight) return nullptr;
  Instance* instance = new (std::nothrow) Instance;
  if (instance == nullptr) return nullptr;
  instance->width = static_cast<int>(width);
  instance->height = static_cast<int>(height);
  return instance;
}

FREI0R_EXPORT void f0r_destruct(f0r_instance_t instance) {
  delete static_cast<Instance*>(instance);
}

FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t instance,
                                       f0r_param_t param, int param_index) {
  if (instance == nullptr || param == nullptr) return;
  doreza::frei0r::SetParam(static_cast<Instance*>(instance)->controls,
                           param_index, *static_cast<const double*>(param));
}

FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t instance,
                                       f0r_param_t param, int param_index) {
  if (instance == nullptr || param == nullptr || param_index < 0 ||
      param_index >= doreza::frei0r::kFrei0rParamCount) {
    return;
  }
  *static_cast<double*>(param) = doreza::frei0r::GetParam(
      static_cast<const Instance*>(instance)->controls, param_index);
}

FREI0R_EXPORT void f0r_update(f0r_instance_t instance, double /*time*/,
                              const uint32_t* inframe, uint32_t* outframe) {
  if (instance == nullptr) return;
  const Instance& self = *static_cast<const Instance*>(instance);
  doreza::frei0r::RenderBgraFrame(inframe, outframe, self.width, self.height,
                                  doreza::SettingsFromControls(self.controls),
                                  std::thread::hardware_concurrency());
}

// Filters may offer both; hosts that prefer update2 (GStreamer) get the
// same frame.
FREI0R_EXPORT void f0r_update2(f0r_instance_t instance, double time,
                               const uint32_t* inframe1,
                               const uint32_t* /*inframe2*/,
                               const uint32_t* /*inframe3*/,
                               uint32_t* outframe) {
  f0r_update(instance, time, inframe1, outframe);
}

}  // extern "C"
