// Values that depend only on Settings, prepared once per kernel call so the
// row loop never re-derives them.
#pragma once

#include "render/settings.h"

namespace doreza {

struct CallConstants {
  float bg;     // background colour: 1 on white, 0 on black
  float negBg;  // -bg, kept as its own value so a black background gives -0
  float blackLevel;
  float softness;
  bool white;
  bool softPositive;  // softness > 0 selects the ramp, otherwise a threshold
  bool removeMatting;
  bool clipHdr;
};

inline CallConstants DeriveConstants(const Settings& s) {
  const float bg = s.whiteBackground ? 1.0f : 0.0f;
  return CallConstants{bg,          -bg,
                       s.blackLevel, s.softness,
                       s.whiteBackground, s.softness > 0.0f,
                       s.removeMatting,   s.clipHdr};
}

}  // namespace doreza
