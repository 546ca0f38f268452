// The vector row loop: whole groups of pixels straight from the rows, the
// last pixels of a row through a buffer, and for each group the forms of
// the transform its route tries, in order. Re-included per target by
// vector_rows.cpp.
#if defined(DOREZA_RENDER_ROW_LOOP_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef DOREZA_RENDER_ROW_LOOP_INL_H_
#undef DOREZA_RENDER_ROW_LOOP_INL_H_
#else
#define DOREZA_RENDER_ROW_LOOP_INL_H_
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "AE_Effect.h"
#include "hwy/highway.h"
#include "render/vector_targets.h"
#include "render/call_constants.h"
#include "render/pixel_io-inl.h"
#include "render/pixel_traits.h"
#include "render/reciprocal_twin-inl.h"
#include "render/routes.h"
#include "render/transform-inl.h"
#include "render/vector_lanes-inl.h"

#if DOREZA_KERNEL_TARGET
HWY_BEFORE_NAMESPACE();
namespace doreza::kernels::HWY_NAMESPACE {

// One group from `in` to `out` (which may be the same bytes). The
// reciprocal twin's path tries MinOfAlpha (on black in 8 bits), then the
// clamped twin, then the proven twin, and ends where none decides, as the
// other paths begin: with the exact Transform.
template <typename T, Route kRoute>
HWY_INLINE void DoGroup(const unsigned char* in, unsigned char* out,
                        const Consts& l, const TwinConsts& f) {
  if constexpr (kRoute.path == Path::kBrightestAsAlpha) {
    BrightestAsAlpha<T>(in, out);
    return;
  }
  constexpr bool kTwin = kRoute.path == Path::kTryFast;
  if constexpr (kTwin && kMinOfAlphaApplies<T> && !kRoute.white) {
    if (TryMinOfAlpha<T>(in, out, l, f)) return;
  }
  Group g = LoadGroup<T>(in);
  if constexpr (kTwin) {
    if (TryClampedTwin<T, kRoute.white>(g, l, f, out)) return;
#if HWY_NATIVE_FMA
    if (TryProvenTwin<T, kRoute.white>(g, l, f, out)) return;
#endif
  }
  Transform<T, kRoute.white, kRoute.soft, kRoute.matting, kRoute.clip,
            kRoute.path == Path::kUnitRamp>(g, l);
  StoreGroup<T>(g, l, out);
}

template <typename T, Route kRoute>
HWY_NOINLINE void Rows(const PF_LayerDef* src, PF_LayerDef* dst,
                       int firstRow, int endRow, int width,
                       const CallConstants& k) {
  const Consts l(k);
  TwinConsts f{};
  if constexpr (kRoute.path == Path::kTryFast) f = MakeTwinConsts<T>(k);
  const size_t n = hn::Lanes(DF());
  const size_t w = static_cast<size_t>(width);
  const auto* srcBase = static_cast<const unsigned char*>(
      static_cast<const void*>(src->data));
  auto* dstBase = static_cast<unsigned char*>(static_cast<void*>(dst->data));
  // Pixels before a row's first whole vector-aligned group, and its last
  // pixels, go through a buffer of one whole group, so no load or store
  // reaches past the row, and no pixel is read after it has been written
  // (in-place work). Unused lanes hold zeros: transparent pixels.
  HWY_ALIGN unsigned char buffer[kMaxLanes * sizeof(T)];
  auto viaBuffer = [&](const unsigned char* from, unsigned char* to,
                       size_t pixels) {
    const size_t bytes = pixels * sizeof(T);
    std::memset(buffer, 0, sizeof(buffer));
    std::memcpy(buffer, from, bytes);
    DoGroup<T, kRoute>(buffer, buffer, l, f);
    std::memcpy(to, buffer, bytes);
  };

  // Whole groups store to vector-aligned addresses where the row allows:
  // a store across two cache lines costs about two.
  const size_t vectorBytes = n * sizeof(float);

  for (int y = firstRow; y < endRow; ++y) {
    const unsigned char* in = srcBase + int64_t{y} * src->rowbytes;
    unsigned char* out = dstBase + int64_t{y} * dst->rowbytes;
    // Pixels up to the first aligned one; none where no pixel of the row
    // is aligned (a row start that is not a multiple of the pixel size).
    const size_t misalign = reinterpret_cast<uintptr_t>(out) % vectorBytes;
    size_t x = misalign % sizeof(T) == 0
                   ? std::min((vectorBytes - misalign) % vectorBytes /
                                  sizeof(T),
                              w)
                   : 0;
    if (x > 0) viaBuffer(in, out, x);
    for (; x + n <= w; x += n) {
      DoGroup<T, kRoute>(in + x * sizeof(T), out + x * sizeof(T), l, f);
    }
    if (x < w) viaBuffer(in + x * sizeof(T), out + x * sizeof(T), w - x);
  }
}

}  // namespace doreza::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif  // DOREZA_KERNEL_TARGET

#endif  // DOREZA_RENDER_ROW_LOOP_INL_H_
