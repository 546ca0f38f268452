// The steps of a Drawbot path, as the wordmark's data codes them and as the
// simulated host's canvas records the path calls it receives.
#pragma once

#include <cstdint>

namespace doreza {

enum class PathOp : std::uint8_t {
  Move = 0,   // one point
  Line = 1,   // one point
  Cubic = 2,  // two control points, then the end point
  Close = 3,  // none
};

}  // namespace doreza
