// The user's choices as the row kernels see them: filled once per render and
// copied by value into every kernel call.
#pragma once

namespace doreza {

struct Settings {
  bool whiteBackground = false;
  float blackLevel = 0.0f;  // normalised 0..1
  float softness = 1.0f;    // normalised 0..1; <= 0 selects a hard threshold
  bool removeMatting = true;
  bool clipHdr = true;
};

}  // namespace doreza
