// Internal: every row kernel compiled into this build, reachable by name, so
// tests can hold each vector kernel against the scalar definition and the
// benchmark can time them side by side. RenderRows<T> itself uses the best
// one the running CPU supports, chosen once.
#pragma once

#include <span>

#include "AE_Effect.h"
#include "render/render_rows.h"
#include "render/settings.h"

namespace doreza::kernels {

enum class Isa {
  kScalar,  // the one-pixel definition, row by row
  kSse4,
  kAvx2,
  kAvx512,
  kNeon,
};

template <typename T>
using RowsFn = void (*)(const PF_LayerDef* src, PF_LayerDef* dst,
                        int firstRow, int endRow, int width,
                        Settings settings);

const char* IsaName(Isa isa);

// Vector instruction sets compiled into this build, narrowest first.
std::span<const Isa> CompiledVectorIsas();

// Whether the running CPU (and operating system) can execute `isa`.
bool CpuSupports(Isa isa);

// The widest compiled instruction set the CPU supports; kScalar when none.
Isa BestIsa();

// The scalar definition.
template <typename T>
void ScalarRows(const PF_LayerDef* src, PF_LayerDef* dst, int firstRow,
                int endRow, int width, Settings settings);

// The vector kernel table of vector_rows.cpp; nullptr for kScalar and for
// sets not compiled in.
template <typename T>
RowsFn<T> VectorRowsFor(Isa isa);

// The kernel for `isa`, or nullptr when it is not compiled into this build.
template <typename T>
RowsFn<T> RowsFor(Isa isa) {
  return isa == Isa::kScalar ? &ScalarRows<T> : VectorRowsFor<T>(isa);
}

// The kernel RenderRows<T> calls: RowsFor(BestIsa()), chosen on first use
// and kept for the life of the process.
template <typename T>
RowsFn<T> ChosenRows() {
  static const RowsFn<T> kernel = RowsFor<T>(BestIsa());
  return kernel;
}

#define DOREZA_DECLARE_KERNELS(T)                                          \
  extern template void ScalarRows<T>(const PF_LayerDef*, PF_LayerDef*, int, \
                                     int, int, Settings);                   \
  extern template RowsFn<T> VectorRowsFor<T>(Isa);
DOREZA_FOR_EACH_PIXEL(DOREZA_DECLARE_KERNELS)
#undef DOREZA_DECLARE_KERNELS

}  // namespace doreza::kernels
