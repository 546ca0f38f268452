// The maker's wordmark as path data: PathOp codes and the points they
// consume in order, in units of the wordmark's height with y downwards.
#pragma once

#include <array>
#include <cstdint>

#include "DrawbotSuite.h"

namespace doreza::header {

extern const std::array<std::uint8_t, 49> kWordmarkOps;
extern const std::array<DRAWBOT_PointF32, 82> kWordmarkPoints;

// The outline spans x from 0 to this; everything laid out right of the
// wordmark (version, Premiere Pro notice and its click region) follows it.
inline constexpr float kWordmarkWidth = 4.6f;

}  // namespace doreza::header
