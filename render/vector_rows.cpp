// The vector row kernels, compiled once per instruction set (SSE4, AVX2,
// AVX-512 on x86-64; NEON on arm64), and their table. The rooms they are
// built from, each re-included here for every target:
//
//   vector_lanes-inl.h     lane types, the clamp rule, the call's constants
//   pixel_io-inl.h         loading and storing groups of pixels
//   transform-inl.h        the exact transform, and the map of its forms
//   reciprocal_twin-inl.h  the reciprocal twin and its proof
//   row_loop-inl.h         the row loop and the order the forms are tried
//
// Highway is used header-only. Its own run-time dispatch needs libhwy.so,
// which hosts do not ship, so this file builds each target in its own
// namespace (foreach_target.h re-includes it once per target) and exports a
// plain table; render_rows.cpp picks the entry from the CPU's features.
// Nothing here may reference a libhwy symbol: no HWY_EXPORT, no
// HWY_DYNAMIC_DISPATCH, no asserting API.
#include "render/vector_targets.h"  // before any Highway header

#include <span>

#include "render/kernel_dispatch.h"
#include "render/routes.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/vector_rows.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "render/row_loop-inl.h"

HWY_BEFORE_NAMESPACE();
namespace doreza::kernels::HWY_NAMESPACE {

#if DOREZA_KERNEL_TARGET

// Settings become template arguments here, so the row loop has no branch
// on them: one Rows per route of kRoutes<T>.
template <typename T>
void VectorRows(const PF_LayerDef* src, PF_LayerDef* dst, int firstRow,
                int endRow, int width, Settings settings) {
  if (firstRow >= endRow || width <= 0) return;
  const CallConstants k = DeriveConstants(settings);
  RunRoute<kRoutes<T>>(RouteFor<T>(k), [&]<Route kRoute>() {
    Rows<T, kRoute>(src, dst, firstRow, endRow, width, k);
  });
}

// Instantiated here, inside this target's attribute region.
#define DOREZA_INSTANTIATE_VECTOR_ROWS(T)                                  \
  template void VectorRows<T>(const PF_LayerDef*, PF_LayerDef*, int, int, \
                              int, Settings);
DOREZA_FOR_EACH_PIXEL(DOREZA_INSTANTIATE_VECTOR_ROWS)
#undef DOREZA_INSTANTIATE_VECTOR_ROWS

#endif  // DOREZA_KERNEL_TARGET

}  // namespace doreza::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace doreza::kernels {

namespace {

constexpr Isa kCompiledVectorIsas[] = {
#if HWY_TARGETS & HWY_SSE4
    Isa::kSse4,
#endif
#if HWY_TARGETS & HWY_AVX2
    Isa::kAvx2,
#endif
#if HWY_TARGETS & HWY_AVX3
    Isa::kAvx512,
#endif
#if HWY_TARGETS & HWY_NEON
    Isa::kNeon,
#endif
};

}  // namespace

std::span<const Isa> CompiledVectorIsas() { return kCompiledVectorIsas; }

template <typename T>
RowsFn<T> VectorRowsFor(Isa isa) {
  switch (isa) {
#if HWY_TARGETS & HWY_SSE4
    case Isa::kSse4:
      return &N_SSE4::VectorRows<T>;
#endif
#if HWY_TARGETS & HWY_AVX2
    case Isa::kAvx2:
      return &N_AVX2::VectorRows<T>;
#endif
#if HWY_TARGETS & HWY_AVX3
    case Isa::kAvx512:
      return &N_AVX3::VectorRows<T>;
#endif
#if HWY_TARGETS & HWY_NEON
    case Isa::kNeon:
      return &N_NEON::VectorRows<T>;
#endif
    default:
      return nullptr;
  }
}

#define DOREZA_INSTANTIATE_VECTOR_ROWS_FOR(T) \
  template RowsFn<T> VectorRowsFor<T>(Isa);
DOREZA_FOR_EACH_PIXEL(DOREZA_INSTANTIATE_VECTOR_ROWS_FOR)

}  // namespace doreza::kernels
#endif  // HWY_ONCE
