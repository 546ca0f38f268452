// Premiere Pro's BGRA pixels, straight alpha: what the kernels read and
// write under Premiere Pro, and what the simulated host fills its worlds with.
#pragma once

#include <cstdint>

namespace doreza {

struct PrPixel8 {
  uint8_t blue, green, red, alpha;
};
struct PrPixelF {
  float blue, green, red, alpha;
};

}  // namespace doreza
