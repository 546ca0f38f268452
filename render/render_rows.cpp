// RenderRows<T> and the one run-time choice of kernel: the widest vector
// unit that is both compiled in and usable on the running CPU, decided on
// the first call and kept for the life of the process.
#include "render/render_rows.h"

#include "render/kernel_dispatch.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#if defined(__aarch64__)
#include "hwy/detect_targets.h"
// With run-time dispatch Highway would compile the NEON kernels for
// extensions (AES) that not every arm64 CPU has and CpuSupports does not
// check; render/CMakeLists.txt turns it off.
#if HWY_HAVE_RUNTIME_DISPATCH
#error "NEON kernels would be built for more than the arm64 baseline"
#endif
#endif

namespace doreza {
namespace kernels {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// Not every compiler's __builtin_cpu_supports knows "f16c".
bool CpuHasF16c() {
  unsigned eax, ebx, ecx, edx;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
}
#endif

}  // namespace

const char* IsaName(Isa isa) {
  switch (isa) {
    case Isa::kScalar:
      return "scalar";
    case Isa::kSse4:
      return "sse4";
    case Isa::kAvx2:
      return "avx2";
    case Isa::kAvx512:
      return "avx512";
    case Isa::kNeon:
      return "neon";
  }
  return "unknown";
}

bool CpuSupports(Isa isa) {
  switch (isa) {
    case Isa::kScalar:
      return true;
#if defined(__x86_64__) || defined(__i386__)
    // Each set lists every extension its kernels are compiled with (the
    // compiler may use any of them), not just the ones the code names.
    // These checks also require the operating system to save the wide
    // registers.
    case Isa::kSse4:
      __builtin_cpu_init();
      return __builtin_cpu_supports("ssse3") &&
             __builtin_cpu_supports("sse4.1") &&
             __builtin_cpu_supports("sse4.2") &&
             __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
    case Isa::kAvx2:
      return CpuSupports(Isa::kSse4) && __builtin_cpu_supports("avx") &&
             __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma") &&
             CpuHasF16c();
    case Isa::kAvx512:
      return CpuSupports(Isa::kAvx2) && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512vl") &&
             __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512bw");
#endif
#if defined(__aarch64__)
    // The NEON kernels are built for the arm64 baseline (no extensions,
    // see above), and Advanced SIMD is part of every arm64 processor.
    case Isa::kNeon:
      return true;
#endif
    default:
      return false;
  }
}

Isa BestIsa() {
  const std::span<const Isa> compiled = CompiledVectorIsas();
  for (auto it = compiled.rbegin(); it != compiled.rend(); ++it) {
    if (CpuSupports(*it)) return *it;
  }
  return Isa::kScalar;
}

}  // namespace kernels

template <typename T>
void RenderRows(const PF_LayerDef* src, PF_LayerDef* dst, int firstRow,
                int endRow, int width, Settings settings) {
  kernels::ChosenRows<T>()(src, dst, firstRow, endRow, width, settings);
}

#define DOREZA_INSTANTIATE_RENDER_ROWS(T)                                   \
  template void RenderRows<T>(const PF_LayerDef*, PF_LayerDef*, int, int, \
                              int, Settings);
DOREZA_FOR_EACH_PIXEL(DOREZA_INSTANTIATE_RENDER_ROWS)

}  // namespace doreza
