// RenderRows<T>: the doreza transform over rows firstRow..endRow-1, pixels
// 0..width-1, from src into dst (which may be the same image).
#pragma once

#include "AE_Effect.h"
#include "render/premiere_pixels.h"
#include "render/settings.h"

namespace doreza {

template <typename T>
void RenderRows(const PF_LayerDef* src, PF_LayerDef* dst, int firstRow,
                int endRow, int width, Settings settings);

extern template void RenderRows<PF_Pixel>(const PF_LayerDef*, PF_LayerDef*,
                                          int, int, int, Settings);
extern template void RenderRows<PF_Pixel16>(const PF_LayerDef*, PF_LayerDef*,
                                            int, int, int, Settings);
extern template void RenderRows<PrPixel8>(const PF_LayerDef*, PF_LayerDef*,
                                          int, int, int, Settings);
extern template void RenderRows<PrPixelF>(const PF_LayerDef*, PF_LayerDef*,
                                          int, int, int, Settings);

}  // namespace doreza
