// The exact vector twin of the doreza transform. Re-included per target by
// vector_rows.cpp.
//
// The forms of the transform, and the test that fails when one is wrong
// ----------------------------------------------------------------------
// Every stored value is the one scalar::TransformPixel stores: a change to
// the transform is made there first, then in each form below that the
// change reaches. The vector tests compare every form with the definition,
// so the one to run after changing a form is in the last column.
//
//  form (file)                    taken for                  guarded by
//  scalar::TransformPixel         the definition: the scalar render.pixel_cases
//    (doreza_pixel.h)             kernel, every test's       (worked examples)
//                                 reference
//  Transform (this file)          Path::kExact and           render.row_kernels
//                                 Path::kUnitRamp; what the  (every width, layout,
//                                 twins cannot decide        setting; edge values),
//                                                            exhaustive.*
//  ClampedTwin                    Path::kTryFast (After      render.store_boundaries
//    (reciprocal_twin-inl.h)      Effects 8/16-bit, ramp     (16-bit boundaries,
//                                 and matting): first try    random settings),
//                                                            exhaustive.ae8_*_soft_
//                                                            matting_*
//  ProvenTwin                     Path::kTryFast, where the  as ClampedTwin
//    (reciprocal_twin-inl.h)      first try cannot decide;
//                                 needs a fused multiply-add
//  MinOfAlpha                     Path::kTryFast on black,   exhaustive.ae8_black_
//    (reciprocal_twin-inl.h)      8-bit: before the others   soft_matting_* (and
//                                                            _full_ for softness 1)
//
// (render.* are the tests of tests/render, exhaustive.* its label
// `exhaustive`; CI runs ae8_white_soft_matting_level and
// pr8_black_full_matting_nolevel of it.) routes.h decides the path once per
// call; row_loop-inl.h tries the forms of a path in the order above.
//
// Every form keeps the definition's order of operations: separate
// multiplies and adds (the build forbids contraction; only the proven twin
// fuses, and only to compute remainders it checks), the same clamp rule,
// and float-to-integer conversion by truncation after adding 0.5. Where a
// form leaves an operation out, the comment beside it says why the stored
// value cannot change.
#if defined(DOREZA_RENDER_TRANSFORM_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef DOREZA_RENDER_TRANSFORM_INL_H_
#undef DOREZA_RENDER_TRANSFORM_INL_H_
#else
#define DOREZA_RENDER_TRANSFORM_INL_H_
#endif

#include "hwy/highway.h"
#include "render/vector_targets.h"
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
// RN(RN(v - 0) / 1) is v itself and needs no operation at all.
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

}  // namespace doreza::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif  // DOREZA_KERNEL_TARGET

#endif  // DOREZA_RENDER_TRANSFORM_INL_H_
