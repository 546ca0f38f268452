// One frei0r frame through the 8-bit BGRA kernel: tightly packed rows, top
// row first, spread over threads by the band rule of the effect's renders.
#pragma once

#include "render/settings.h"

namespace doreza::frei0r {

// Renders `width` x `height` pixels of `in` into `out` (which may be `in`).
// Nothing is written for an empty frame. frei0r gives the host no error to
// read, so when a worker thread cannot be started the bands it would have
// rendered are rendered on the calling thread instead: the frame always
// comes back whole.
void RenderBgraFrame(const void* in, void* out, int width, int height,
                     const Settings& settings) noexcept;

}  // namespace doreza::frei0r
