// The exact vector twin of the doreza transform. Re-included per target by
// vector_rows.cpp.
//
// The forms of the transform, and the test that fails when one is wrong
// ----------------------------------------------------------------------
// Every stored value is the one scalar::TransformPixel stores: a change to
// the transform is made there first, then in each form below that the
// change reaches. The vector tests compare every form with the definition,
// so the one to run after changing a form is named under it.
//
//  scalar::TransformPixel (doreza_pixel.h)
//    taken for   the definition: the scalar kernel, every test's reference
//    guarded by  render.PixelCases.* (worked examples)
//  Transform (this file)
//    taken for   Path::kExact and Path::kUnitRamp; what the twins cannot
//                decide
//    guarded by  render.RowKernels.* (every width, layout, setting; edge
//                values), exhaustive.*
//  BrightestAsAlpha (this file)
//    taken for   Path::kBrightestAsAlpha: After Effects' defaults (8/16-bit,
//                black, matting, black level 0, softness 1)
//    guarded by  exhaustive.*/ae8_black_full_matting_nolevel,
//                render.StoreBoundaries.* (16-bit, softness 1)
//  ClampedTwin (reciprocal_twin-inl.h)
//    taken for   Path::kTryFast (After Effects 8/16-bit, ramp and matting):
//                first try
//    guarded by  render.StoreBoundaries.* (16-bit boundaries),
//                render.RandomSettings.*, exhaustive.*/ae8_*_soft_matting_*
//  ProvenTwin (reciprocal_twin-inl.h)
//    taken for   Path::kTryFast, where the first try cannot decide; needs a
//                fused multiply-add
//    guarded by  as ClampedTwin
//  MinOfAlpha (reciprocal_twin-inl.h)
//    taken for   Path::kTryFast on black, 8-bit: before the others
//    guarded by  exhaustive.*/ae8_black_soft_matting_*
//
// (Names as `ctest -R` takes them: render.* are the tests of tests/render,
// exhaustive.* those of its label `exhaustive`, one per format and
// setting; CI runs ae8_white_soft_matting_level,
// ae8_black_full_matting_nolevel and pr8_black_full_matting_nolevel of
// them.) routes.h decides the path once per call; row_loop-inl.h tries the
// forms of a path in the order above. Every form reads its pixels with
// LoadOnce (vector_lanes-inl.h), never hn::LoadU, or AVX-512 loses its
// speed.
//
// Every form that computes in floats keeps the definition's order of
// operations: separate multiplies and adds (the build forbids contraction;
// only the proven twin fuses, and only to compute remainders it checks),
// the same clamp rule, and float-to-integer conversion by truncation after
// adding 0.5. Where a form leaves an operation out, the comment beside it
// says why the stored value cannot change; BrightestAsAlpha computes in
// integers only, and its argument stands beside it.
#if defined(DOREZA_RENDER_TRANSFORM_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef DOREZA_RENDER_TRANSFORM_INL_H_
#undef DOREZA_RENDER_TRANSFORM_INL_H_
#else
#define DOREZA_RENDER_TRANSFORM_INL_H_
#endif

#include <cstdint>
#include <type_traits>

#include "hwy/highway.h"
#include "render/vector_targets.h"
#include "render/pixel_io-inl.h"
#include "render/pixel_traits.h"
#include "render/vector_lanes-inl.h"

#if DOREZA_KERNEL_TARGET
HWY_BEFORE_NAMESPACE();
namespace doreza::kernels::HWY_NAMESPACE {

// Normalised 8-bit channels lie in 0..1 (255 gives exactly 1), so the
// alpha clamp cannot change them, and neither can min(c, 1) on a straight
// colour.
template <typename T>
constexpr bool kEightBit =
    !PixelTraits<T>::kFloat && sizeof(typename PixelTraits<T>::Channel) == 1;

// Steps 1 to 4 of the definition, shared by every vector form: the clamped
// input alpha, the composite over the background and the brightness.
struct Seen {
  VF a;     // clamped input alpha
  VF k[3];  // composite red, green, blue
  VF v;     // brightness: the largest distance from the background
};

template <typename T, bool kWhite>
HWY_INLINE Seen See(const Group& g, const Consts& l) {
  using Tr = PixelTraits<T>;
  Seen s;
  const VF alphaIn = g.ch[Tr::kAlpha];
  s.a = kEightBit<T> ? alphaIn : MinOf(MaxOf(alphaIn, l.zero), l.one);
  const VF bgShare = hn::Mul(l.bg, hn::Sub(l.one, s.a));
  auto composite = [&](VF c) {
    // On black the background's share is +0, and adding it changes no
    // integer format's channel (never -0).
    if constexpr (!Tr::kFloat && !kWhite) {
      return Tr::kPremultiplied ? c : hn::Mul(c, s.a);
    } else if constexpr (Tr::kPremultiplied) {
      return hn::Add(c, bgShare);
    } else {
      return hn::Add(hn::Mul(c, s.a), bgShare);
    }
  };
  auto distance = [&](VF kc) {
    if constexpr (kWhite) {
      return hn::Sub(l.one, kc);
    } else {
      return kc;
    }
  };
  s.k[0] = composite(g.ch[Tr::kRed]);
  s.k[1] = composite(g.ch[Tr::kGreen]);
  s.k[2] = composite(g.ch[Tr::kBlue]);
  s.v = MaxOf(MaxOf(distance(s.k[0]), distance(s.k[1])), distance(s.k[2]));
  return s;
}

// The lane-wise twin of scalar::TransformPixel, with its true divisions.
// Both outcomes of each branch are computed and selected per lane; lanes
// that take the other branch get a divisor of 1, so no lane ever divides
// by zero.
//
// kUnitRamp: the call's black level is +0 and its softness 1, so the ramp
// RN(RN(v - 0) / 1) is v itself and needs no operation at all (v - (+0)
// keeps a -0, and a NaN stays a NaN, which the clamp below turns into +0
// either way).
template <typename T, bool kWhite, bool kSoft, bool kMatting, bool kClip,
          bool kUnitRamp>
HWY_INLINE void Transform(Group& g, const Consts& l) {
  using Tr = PixelTraits<T>;
  static_assert(!kUnitRamp || kSoft);
  const Seen seen = See<T, kWhite>(g, l);
  const VF a = seen.a;
  const VF v = seen.v;

  MF visible;
  VF alpha;
  VF divisor;
  // With the unit ramp on black, an 8-bit v (a largest product of values
  // in 0..1, never below +0) is its own alpha: max(v, 0) and min(v, 1)
  // are v.
  constexpr bool kAlphaIsV = kUnitRamp && !kWhite && kEightBit<T>;
  if constexpr (kAlphaIsV) {
    visible = v > l.zero;
    alpha = v;
    divisor = hn::IfThenElse(visible, alpha, l.one);
  } else if constexpr (kSoft) {
    const VF above = kUnitRamp ? v : hn::Sub(v, l.blackLevel);
    const VF ramp = kUnitRamp ? above : hn::Div(above, l.softness);
    const VF t = MaxOf(ramp, l.zero);
    visible = t > l.zero;
    alpha = MinOf(t, l.one);
    divisor = hn::IfThenElse(visible, alpha, l.one);
  } else {
    visible = v > l.blackLevel;
    alpha = l.one;
    divisor = l.one;
  }

  const MF alphaPositive = a > l.zero;
  const VF alphaDivisor = hn::IfThenElse(alphaPositive, a, l.one);
  const VF transparentColour = Tr::kPremultiplied ? l.zero : l.bg;
  auto colour = [&](VF c, VF kc) {
    VF s;
    if constexpr (kMatting) {
      // On black this adds -0 * (1 - alpha) = -0, which changes nothing.
      s = kWhite ? hn::Add(kc, hn::Mul(l.negBg, hn::Sub(l.one, alpha))) : kc;
      // The hard threshold divides by exactly 1, which changes nothing.
      if constexpr (kSoft) s = hn::Div(s, divisor);
    } else if constexpr (Tr::kPremultiplied) {
      s = hn::IfThenElseZero(alphaPositive, hn::Div(c, alphaDivisor));
    } else {
      s = c;
    }
    // With alpha = v on black, each matted colour k <= v gives a
    // quotient in 0..1 (k / 1 = +0 where transparent, every k being +0
    // there), which no clamp changes and which is already the
    // background's +0.
    constexpr bool kMattedInRange = kAlphaIsV && kMatting;
    if constexpr (Tr::kFloat) {
      if constexpr (kClip) s = MinOf(MaxOf(s, l.zero), l.one);
    } else if constexpr (kMattedInRange) {
      return Tr::kPremultiplied ? hn::Mul(s, alpha) : s;
    } else if constexpr (kMatting && kWhite) {
      s = MinOf(MaxOf(s, l.zero), l.one);
    } else if constexpr (kMatting || Tr::kPremultiplied || !kEightBit<T>) {
      // On black an integer format's k and alpha are never below +0, and
      // neither is their quotient.
      s = MinOf(s, l.one);
    }
    if constexpr (Tr::kPremultiplied) s = hn::Mul(s, alpha);
    return hn::IfThenElse(visible, s, transparentColour);
  };
  g.ch[Tr::kRed] = colour(g.ch[Tr::kRed], seen.k[0]);
  g.ch[Tr::kGreen] = colour(g.ch[Tr::kGreen], seen.k[1]);
  g.ch[Tr::kBlue] = colour(g.ch[Tr::kBlue], seen.k[2]);
  // A ramp's alpha is min(max(ramp, +0), 1), exactly +0 where it is not
  // visible (NaN included), which is the transparent alpha already.
  g.ch[Tr::kAlpha] = kSoft ? alpha : hn::IfThenElseZero(visible, alpha);
}

// The closed form: After Effects' defaults in integers
// ----------------------------------------------------
// A premultiplied integer pixel on black, with matting, a black level of
// +0 and a softness of 1. Input alpha a in 0..1 only scales the background,
// +0 on black, so each composite k is the colour c = C * (1 / F) itself
// (never below +0), and the ramp gives alpha = min(v, 1), v = max(c), c
// of the brightest colour Cmax. With Cmax = 0 the pixel is transparent:
// every channel 0. Otherwise:
//  - alpha stores min(Cmax, F): v is Cmax's own normalised value, which
//    the store turns back into Cmax (every stored value survives), and 1
//    stores F;
//  - a colour with c <= alpha is x = RN(RN(c / alpha) * alpha)
//    = c (1 + d1)(1 + d2), |d| <= u = 2^-24, so x * F lies within 2.01u C
//    of C and the store's RN(RN(x * F) + 0.5) within far less than 0.5 of
//    C + 0.5 (C is at most 65535): x stores C;
//  - a colour with c > alpha (only where v > 1, so alpha = 1) is clamped to
//    1 and stores F.
// So the pixel keeps its colours, each held to F, and its alpha becomes
// the brightest of them: byte or word operations, no float at all. A
// transparent pixel (all colours 0) comes out all 0 as the definition's.
template <typename T>
constexpr bool kBrightestAsAlphaApplies =
    !PixelTraits<T>::kFloat && PixelTraits<T>::kPremultiplied;

// The pixels of one group, n pixels of sizeof(T) bytes.
template <typename T>
HWY_INLINE void BrightestAsAlpha(const unsigned char* in, unsigned char* out) {
  using Tr = PixelTraits<T>;
  using Channel = typename Tr::Channel;
  static_assert(kBrightestAsAlphaApplies<T>);
  // A pixel is one lane of these.
  using Word = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
  static_assert(sizeof(Word) == sizeof(T));
  const hn::Repartition<Word, DU> dw;
  const hn::Repartition<Channel, DU> dc;
  constexpr int kBits = 8 * sizeof(Channel);
  constexpr Word kLow = (Word{1} << kBits) - 1;
  constexpr Word kAlphaMask = kLow << (kBits * Tr::kAlpha);
  const size_t vectorBytes = hn::Lanes(dw) * sizeof(Word);
  for (size_t i = 0; i < sizeof(T) / sizeof(float); ++i) {
    auto w = LoadOnce(dw, reinterpret_cast<const Word*>(in + i * vectorBytes));
    if constexpr (sizeof(Channel) > 1) {
      // Stored values above full scale store full scale.
      w = hn::BitCast(dw, hn::Min(hn::BitCast(dc, w),
                                  hn::Set(dc, Channel(Tr::kFullScale))));
    }
    // Each colour moved to the lowest channel of its pixel, the largest
    // taken channel by channel: the lowest holds the brightest.
    const auto brightest = hn::Max(
        hn::Max(hn::BitCast(dc, hn::ShiftRight<kBits * Tr::kRed>(w)),
                hn::BitCast(dc, hn::ShiftRight<kBits * Tr::kGreen>(w))),
        hn::BitCast(dc, hn::ShiftRight<kBits * Tr::kBlue>(w)));
    const auto alpha = hn::ShiftLeft<kBits * Tr::kAlpha>(
        hn::And(hn::BitCast(dw, brightest), hn::Set(dw, kLow)));
    StoreVector(
        hn::Or(hn::And(w, hn::Set(dw, Word(~kAlphaMask))), alpha), dw,
        out + i * vectorBytes);
  }
}

}  // namespace doreza::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif  // DOREZA_KERNEL_TARGET

#endif  // DOREZA_RENDER_TRANSFORM_INL_H_
