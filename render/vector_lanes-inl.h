// What every room of the vector kernels shares: the lane types, the clamp
// rule of the scalar definition, and the call's constants in every lane.
// Compiled once per instruction set: vector_rows.cpp re-includes it for
// each target (hence no include guard of the usual kind).
#if defined(DOREZA_RENDER_VECTOR_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef DOREZA_RENDER_VECTOR_LANES_INL_H_
#undef DOREZA_RENDER_VECTOR_LANES_INL_H_
#else
#define DOREZA_RENDER_VECTOR_LANES_INL_H_
#endif

#include <cstddef>

#include "hwy/highway.h"
#include "render/vector_targets.h"
#include "render/call_constants.h"

#if DOREZA_KERNEL_TARGET
HWY_BEFORE_NAMESPACE();
namespace doreza::kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using DU = hn::RebindToUnsigned<DF>;
using VF = hn::Vec<DF>;
using VU = hn::Vec<DU>;
using MF = hn::Mask<DF>;

constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);

// The scalar clamp rule (the second operand unless the first is strictly
// greater or smaller; a NaN yields the bound). x86's maxps/minps are
// exactly that with the bound second; elsewhere compare and select.
HWY_INLINE VF MaxOf(VF x, VF lo) {
#if HWY_ARCH_X86
  return hn::Max(x, lo);
#else
  return hn::IfThenElse(x > lo, x, lo);
#endif
}
HWY_INLINE VF MinOf(VF x, VF hi) {
#if HWY_ARCH_X86
  return hn::Min(x, hi);
#else
  return hn::IfThenElse(x < hi, x, hi);
#endif
}

// One load of a vector that several instructions then read. On AVX-512
// GCC folds a load into every instruction that reads it (EVEX shifts and
// logic take a memory operand, AVX2's immediate shifts do not), so one
// load became four; a source row that is not 64-byte aligned (only stores
// are aligned by the row loop) has each of them straddle two cache lines,
// and ae8's closed form ran at 2.4x memcpy instead of 1.1x on Zen 5. The
// empty asm statement holds the loaded vector in a register and emits
// nothing.
template <class D>
HWY_INLINE hn::Vec<D> LoadOnce(D d, const hn::TFromD<D>* p) {
  hn::Vec<D> v = hn::LoadU(d, p);
#if HWY_TARGET == HWY_AVX3
  asm("" : "+v"(v.raw));
#endif
  return v;
}

// CallConstants broadcast to every lane, once per call.
struct Consts {
  explicit Consts(const CallConstants& k)
      : zero(hn::Zero(DF())),
        one(hn::Set(DF(), 1.0f)),
        half(hn::Set(DF(), 0.5f)),
        bg(hn::Set(DF(), k.bg)),
        negBg(hn::Set(DF(), k.negBg)),
        blackLevel(hn::Set(DF(), k.blackLevel)),
        softness(hn::Set(DF(), k.softness)) {}
  VF zero, one, half, bg, negBg, blackLevel, softness;
};

// Four channels of N pixels, in the pixel's memory order.
struct Group {
  VF ch[4];
};

}  // namespace doreza::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif  // DOREZA_KERNEL_TARGET

#endif  // DOREZA_RENDER_VECTOR_LANES_INL_H_
