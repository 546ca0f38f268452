// Test frames for the frei0r build: packed 8-bit BGRA plates, and the
// kernel's own result run once over the whole frame on the calling thread.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "AE_Effect.h"
#include "render/premiere_pixels.h"
#include "render/render_rows.h"
#include "render/settings.h"

namespace frei0rtest {

inline std::vector<uint8_t> Plate(int width, int height, unsigned seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
  std::mt19937 random(seed);
  // Mostly random, with the values where rounding and clamping turn.
  constexpr uint8_t kEdges[] = {0, 1, 127, 128, 254, 255};
  for (uint8_t& b : bytes) {
    const unsigned r = random();
    b = r % 4 == 0 ? kEdges[(r >> 8) % 6] : static_cast<uint8_t>(r >> 16);
  }
  return bytes;
}

inline std::vector<uint8_t> Reference(const std::vector<uint8_t>& in, int width,
                                      int height,
                                      const doreza::Settings& settings) {
  std::vector<uint8_t> out(in.size());
  PF_LayerDef src{}, dst{};
  src.data = reinterpret_cast<PF_PixelPtr>(const_cast<uint8_t*>(in.data()));
  dst.data = reinterpret_cast<PF_PixelPtr>(out.data());
  src.rowbytes = dst.rowbytes = width * 4;
  src.width = dst.width = width;
  src.height = dst.height = height;
  doreza::RenderRows<doreza::PrPixel8>(&src, &dst, 0, height, width, settings);
  return out;
}

}  // namespace frei0rtest
