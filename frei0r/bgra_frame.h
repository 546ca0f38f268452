// One frei0r frame through the 8-bit BGRA kernel: tightly packed rows, top
// row first, spread over threads by the band rule of the effect's renders.
#pragma once

#include <array>
#include <thread>

#include "AE_Effect.h"
#include "effect/render_bands.h"
#include "render/premiere_pixels.h"
#include "render/render_rows.h"
#include "render/settings.h"

namespace doreza::frei0r {

inline PF_LayerDef PackedBgraWorld(const void* pixels, int width, int height) {
  PF_LayerDef world{};
  // The kernels only read a source world; the host's input stays const.
  world.data = static_cast<PF_PixelPtr>(const_cast<void*>(pixels));
  world.rowbytes = width * static_cast<int>(sizeof(PrPixel8));
  world.width = width;
  world.height = height;
  return world;
}

// Renders `width` x `height` pixels of `in` into `out` (which may be `in`).
// Nothing is written for an empty frame. `hardwareThreads` is
// std::thread::hardware_concurrency(). frei0r gives the host no error to
// read, so when a worker thread cannot be started the bands left without
// one are rendered on the calling thread instead: the frame always comes
// back whole, and no band twice (a frame rendered in place would get the
// effect twice).
template <typename Worker = std::thread>
void RenderBgraFrame(const void* in, void* out, int width, int height,
                     const Settings& settings,
                     unsigned hardwareThreads) noexcept {
  if (in == nullptr || out == nullptr || width <= 0 || height <= 0) return;
  const PF_LayerDef src = PackedBgraWorld(in, width, height);
  PF_LayerDef dst = PackedBgraWorld(out, width, height);

  const int threads = RenderThreadCount(width, height, hardwareThreads);
  // Which bands ran: each is marked by the one thread that rendered it and
  // read only after every worker has been joined.
  std::array<bool, kMaxRenderThreads> rendered{};
  const auto renderBand = [&](int firstRow, int endRow) {
    RenderRows<PrPixel8>(&src, &dst, firstRow, endRow, width, settings);
    for (int band = 0; band < threads; ++band) {
      if (BandStart(height, threads, band) == firstRow) rendered[band] = true;
    }
  };
  try {
    RunBands<Worker>(height, threads, renderBand);
  } catch (...) {
    for (int band = 0; band < threads; ++band) {
      if (!rendered[band]) {
        renderBand(BandStart(height, threads, band),
                   BandStart(height, threads, band + 1));
      }
    }
  }
}

}  // namespace doreza::frei0r
