#include "frei0r/bgra_frame.h"

#include <array>
#include <thread>

#include "AE_Effect.h"
#include "effect/render_bands.h"
#include "render/premiere_pixels.h"
#include "render/render_rows.h"

namespace doreza::frei0r {
namespace {

PF_LayerDef World(const void* pixels, int width, int height) {
  PF_LayerDef world{};
  // The kernels only read a source world; the host's input stays const.
  world.data = static_cast<PF_PixelPtr>(const_cast<void*>(pixels));
  world.rowbytes = width * static_cast<int>(sizeof(PrPixel8));
  world.width = width;
  world.height = height;
  return world;
}

}  // namespace

void RenderBgraFrame(const void* in, void* out, int width, int height,
                     const Settings& settings) noexcept {
  if (in == nullptr || out == nullptr || width <= 0 || height <= 0) return;
  const PF_LayerDef src = World(in, width, height);
  PF_LayerDef dst = World(out, width, height);

  const int threads =
      RenderThreadCount(width, height, std::thread::hardware_concurrency());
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
    RunBands(height, threads, renderBand);
  } catch (...) {
    // Rendering a band twice would apply the effect twice to a frame
    // rendered in place, so only the bands that did not run are rendered.
    for (int band = 0; band < threads; ++band) {
      if (!rendered[band]) {
        RenderRows<PrPixel8>(&src, &dst, BandStart(height, threads, band),
                             BandStart(height, threads, band + 1), width,
                             settings);
      }
    }
  }
}

}  // namespace doreza::frei0r
