// RenderRows<T>: the doreza transform over rows firstRow..endRow-1, pixels
// 0..width-1, from src into dst (which may be the same image).
#pragma once

#include "AE_Effect.h"
#include "render/pixel_list.h"
#include "render/premiere_pixels.h"
#include "render/settings.h"

namespace doreza {

template <typename T>
void RenderRows(const PF_LayerDef* src, PF_LayerDef* dst, int firstRow,
                int endRow, int width, Settings settings);

// Compiled once, in render_rows.cpp, for each type of pixel_list.h.
#define DOREZA_DECLARE_RENDER_ROWS(T)                                  \
  extern template void RenderRows<T>(const PF_LayerDef*, PF_LayerDef*, \
                                     int, int, int, Settings);
DOREZA_FOR_EACH_PIXEL(DOREZA_DECLARE_RENDER_ROWS)
#undef DOREZA_DECLARE_RENDER_ROWS

}  // namespace doreza
