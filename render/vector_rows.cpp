// The vector row kernels: the one-pixel definition of doreza_pixel.h
// evaluated for a whole vector of pixels at once, compiled once per
// instruction set (SSE4, AVX2, AVX-512 on x86-64; NEON on arm64).
//
// Highway is used header-only. Its own run-time dispatch needs libhwy.so,
// which hosts do not ship, so this file builds each target in its own
// namespace (foreach_target.h re-includes it once per target) and exports a
// plain table; render_rows.cpp picks the entry from the CPU's features.
// Nothing here may reference a libhwy symbol: no HWY_EXPORT, no
// HWY_DYNAMIC_DISPATCH, no asserting API.
//
// Every stored value must equal the scalar definition's, so the twin keeps
// its order of operations: separate multiplies and adds (the build forbids
// contraction, and no MulAdd is used), the same clamp rule, and
// float-to-integer conversion by truncation after adding 0.5. Most cases
// keep true divisions, which current vector units run fast enough that a
// cheaper twin must prove too much to win. Premultiplied integer formats
// with the ramp and matting first try such a twin: it multiplies by
// reciprocals and proves, vector by vector, that its stored values are the
// definition's (see "The fast integer path" below); a vector it cannot
// vouch for is done again with true divisions.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "render/call_constants.h"
#include "render/kernel_dispatch.h"
#include "render/pixel_traits.h"

// Sanitizer builds would otherwise turn on Highway's debug asserts, which
// call hwy::Abort in libhwy.
#ifndef HWY_IS_DEBUG_BUILD
#define HWY_IS_DEBUG_BUILD 0
#endif
// Only the targets the dispatcher knows: SSSE3 would add nothing over the
// scalar path worth its code, and SVE has no Apple hardware to run on.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS                                              \
  (HWY_SSSE3 | HWY_AVX3_DL | HWY_SVE | HWY_SVE2 | HWY_SVE_256 |           \
   HWY_SVE2_128)
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/vector_rows.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/cache_control.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace doreza::kernels::HWY_NAMESPACE {

// The baseline pass (emulated 128-bit vectors on x86-64) is never
// dispatched to; only real vector units get kernels.
#if HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_AVX2 || \
    HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_NEON

namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using DU = hn::RebindToUnsigned<DF>;
using VF = hn::Vec<DF>;
using VU = hn::Vec<DU>;
using MF = hn::Mask<DF>;

constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);

// Float bands at least this large are written with streaming stores (see
// Rows); smaller ones are likely still in cache when the host reads them.
constexpr size_t kStreamBytes = size_t{4} << 20;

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

// CallConstants broadcast to every lane, once per call.
struct Consts {
  explicit Consts(const CallConstants& k)
      : zero(hn::Zero(DF())),
        one(hn::Set(DF(), 1.0f)),
        half(hn::Set(DF(), 0.5f)),
        bg(hn::Set(DF(), k.bg)),
        negBg(hn::Set(DF(), k.negBg)),
        blackLevel(hn::Set(DF(), k.blackLevel)),
        softness(hn::Set(DF(), k.softness)),
        softnessIsOne(k.softness == 1.0f),
        // Only the fast path reads it, and only for such softness.
        invSoftness(hn::Set(DF(), k.softPositive && k.softness >= 0x1p-100f
                                      ? 1.0f / k.softness
                                      : 1.0f)) {}
  VF zero, one, half, bg, negBg, blackLevel, softness;
  bool softnessIsOne;  // then RN(x * 1) = RN(x / 1) exactly
  VF invSoftness;      // RN(1 / softness), for the fast integer path
};

// Four channels of N pixels, in the pixel's memory order.
struct Group {
  VF ch[4];
};

// A float pixel fills one 128-bit block. Transposing 4x4 within each block
// of four loaded vectors yields the four channels, with the pixels in an
// order that differs from memory order but is the same for every channel;
// since pixels are independent that is all the transform needs, and the
// same transpose (its own inverse) puts them back for the store. This
// avoids the cross-block shuffles of a full de-interleave.
HWY_INLINE void TransposeWithinBlocks(VF& v0, VF& v1, VF& v2, VF& v3) {
  const DF df;
  const VF even01 = hn::InterleaveLower(df, v0, v2);
  const VF odd01 = hn::InterleaveLower(df, v1, v3);
  const VF even23 = hn::InterleaveUpper(df, v0, v2);
  const VF odd23 = hn::InterleaveUpper(df, v1, v3);
  v0 = hn::InterleaveLower(df, even01, odd01);
  v1 = hn::InterleaveUpper(df, even01, odd01);
  v2 = hn::InterleaveLower(df, even23, odd23);
  v3 = hn::InterleaveUpper(df, even23, odd23);
}

template <typename T>
HWY_INLINE Group LoadGroup(const unsigned char* p) {
  using Tr = PixelTraits<T>;
  const DF df;
  const DI di;
  const DU du;
  Group g;
  if constexpr (sizeof(typename Tr::Channel) == 1) {
    // One 32-bit word per pixel; channel k is byte k. The middle two are
    // moved to the low byte, the rest zeroed, by one byte shuffle each
    // (indices count within each 128-bit block).
    const hn::Repartition<uint8_t, DU> d8;
    const VU w = hn::LoadU(du, reinterpret_cast<const uint32_t*>(p));
    const VU wordStart =
        hn::ShiftLeft<2>(hn::And(hn::Iota(du, 0), hn::Set(du, 3u)));
    auto byteOf = [&](uint32_t k) {
      const VU index = hn::Add(hn::Set(du, 0x80808000u | k), wordStart);
      return hn::BitCast(
          di, hn::TableLookupBytesOr0(hn::BitCast(d8, w),
                                      hn::BitCast(d8, index)));
    };
    g.ch[0] = hn::ConvertTo(df, hn::BitCast(di, hn::And(w, hn::Set(du, 0xFFu))));
    g.ch[1] = hn::ConvertTo(df, byteOf(1));
    g.ch[2] = hn::ConvertTo(df, byteOf(2));
    g.ch[3] = hn::ConvertTo(df, hn::BitCast(di, hn::ShiftRight<24>(w)));
  } else if constexpr (sizeof(typename Tr::Channel) == 2) {
    // Two 32-bit words per pixel: channels 0|1 and 2|3.
    VU w01, w23;
    hn::LoadInterleaved2(du, reinterpret_cast<const uint32_t*>(p), w01, w23);
    const VU low16 = hn::Set(du, 0xFFFFu);
    g.ch[0] = hn::ConvertTo(df, hn::BitCast(di, hn::And(w01, low16)));
    g.ch[1] = hn::ConvertTo(df, hn::BitCast(di, hn::ShiftRight<16>(w01)));
    g.ch[2] = hn::ConvertTo(df, hn::BitCast(di, hn::And(w23, low16)));
    g.ch[3] = hn::ConvertTo(df, hn::BitCast(di, hn::ShiftRight<16>(w23)));
  } else {
    const float* f = reinterpret_cast<const float*>(p);
    const size_t n = hn::Lanes(df);
    for (size_t i = 0; i < 4; ++i) g.ch[i] = hn::LoadU(df, f + i * n);
    TransposeWithinBlocks(g.ch[0], g.ch[1], g.ch[2], g.ch[3]);
  }
  if constexpr (!Tr::kFloat) {
    const VF scale = hn::Set(df, Tr::kNormalise);
    for (VF& c : g.ch) c = hn::Mul(c, scale);
  }
  return g;
}

// Truncation toward zero of lanes known to lie within 0..2^31. Highway's
// ConvertTo also repairs out-of-range lanes, five instructions per vector
// on x86 that these lanes never need.
HWY_INLINE hn::Vec<DI> TruncateInRange(VF x) {
#if HWY_TARGET == HWY_AVX3
  return hn::Vec<DI>{_mm512_cvttps_epi32(x.raw)};
#elif HWY_TARGET == HWY_AVX2
  return hn::Vec<DI>{_mm256_cvttps_epi32(x.raw)};
#elif HWY_TARGET == HWY_SSE4
  return hn::Vec<DI>{_mm_cvttps_epi32(x.raw)};
#else
  return hn::ConvertTo(DI(), x);  // NEON's conversion saturates by itself
#endif
}

// Nearest stored value, halves up, as an integer lane: truncation of
// min(F, max(0, x * F)) + 0.5, which is the floor since the sum is at least
// 0.5. Every value Transform hands an integer format already lies in 0..1
// (colour clamped, times an alpha in 0..1, or 0 or 1 for transparent
// pixels; never NaN, never -0), so x * F lies in 0..F and the two clamps
// could not change it: they are left out here, and the equality with the
// scalar definition, which keeps them, is tested.
//
// QuantiseAt is that rounding at any scale: full = F and half = 0.5 times
// the same power of two.
HWY_INLINE VU QuantiseAt(VF x, VF full, VF half) {
  return hn::BitCast(DU(), TruncateInRange(hn::Add(hn::Mul(x, full), half)));
}

template <typename T>
HWY_INLINE VU Quantise(VF x, const Consts& l) {
  return QuantiseAt(x, hn::Set(DF(), PixelTraits<T>::kFullScale), l.half);
}

// kStream: p is aligned to a whole vector and the float stores bypass the
// cache.
template <typename T, bool kStream = false>
HWY_INLINE void StoreGroup(const Group& g, const Consts& l, unsigned char* p) {
  using Tr = PixelTraits<T>;
  const DU du;
  if constexpr (sizeof(typename Tr::Channel) == 1) {
    // Each quantised lane is at most 255, so or-ing packs the bytes
    // without any saturating narrowing. Channels 1 and 2 are quantised at
    // 2^8 and 2^16 times the scale, which only shifts exponents (the
    // values reaching here are 0 or far above the subnormals, and stay
    // below 2^31): their truncations are 2^s Y truncated, whose bits from
    // s up are the stored value already in place, so a mask replaces the
    // shift.
    const DF df;
    auto quantiseInPlace = [&](VF x, float scale, uint32_t mask) {
      return hn::And(
          QuantiseAt(x, hn::Set(df, PixelTraits<T>::kFullScale * scale),
                     hn::Set(df, 0.5f * scale)),
          hn::Set(du, mask));
    };
    const VU w = hn::Or(
        hn::Or(Quantise<T>(g.ch[0], l),
               quantiseInPlace(g.ch[1], 0x1p8f, 0xFF00u)),
        hn::Or(quantiseInPlace(g.ch[2], 0x1p16f, 0xFF0000u),
               hn::ShiftLeft<24>(Quantise<T>(g.ch[3], l))));
    hn::StoreU(w, du, reinterpret_cast<uint32_t*>(p));
  } else if constexpr (sizeof(typename Tr::Channel) == 2) {
    // At most 32768: packed by shifting, never through a signed 16-bit
    // saturation that would turn 32768 into 32767.
    const VU w01 = hn::Or(Quantise<T>(g.ch[0], l),
                          hn::ShiftLeft<16>(Quantise<T>(g.ch[1], l)));
    const VU w23 = hn::Or(Quantise<T>(g.ch[2], l),
                          hn::ShiftLeft<16>(Quantise<T>(g.ch[3], l)));
    hn::StoreInterleaved2(w01, w23, du, reinterpret_cast<uint32_t*>(p));
  } else {
    Group rows = g;
    TransposeWithinBlocks(rows.ch[0], rows.ch[1], rows.ch[2], rows.ch[3]);
    float* f = reinterpret_cast<float*>(p);
    const size_t n = hn::Lanes(DF());
    for (size_t i = 0; i < 4; ++i) {
      if constexpr (kStream) {
        hn::Stream(rows.ch[i], DF(), f + i * n);
      } else {
        hn::StoreU(rows.ch[i], DF(), f + i * n);
      }
    }
  }
}

// Reciprocal estimate refined by Newton steps, evaluated without
// contraction: |y * Recip(y) - 1| <= 8u (u = 2^-24) for every positive
// normal y. x86's estimates are good to 2^-11 or better and one step
// leaves at most e^2 + 2.1u; NEON's (2^-8) need two.
HWY_INLINE VF Recip(VF y, const Consts& l) {
  VF r = hn::ApproximateReciprocal(y);
#if HWY_ARCH_ARM
  r = hn::Add(r, hn::Mul(r, hn::Sub(l.one, hn::Mul(y, r))));
#endif
  return hn::Add(r, hn::Mul(r, hn::Sub(l.one, hn::Mul(y, r))));
}

#if HWY_NATIVE_FMA
// Whether q is RN(x / y), for y > 0: the remainder x - q * y is below half
// the gap from q to its nearer neighbour, times y (a quotient of floats
// never lies exactly halfway between two). The fused remainder is exact,
// or rounded, which can only turn "proven" into "not proven".
HWY_INLINE MF IsRoundedQuotient(VF q, VF x, VF y) {
  const DU du;
  const VU gapBits = hn::Sub(
      hn::And(hn::Sub(hn::BitCast(du, q), hn::Set(du, 1u)),
              hn::Set(du, 0x7F800000u)),
      hn::Set(du, 24u << 23));
  const VF halfGap = hn::Mul(hn::BitCast(DF(), gapBits), y);
  return hn::Abs(hn::NegMulAdd(q, y, x)) < halfGap;
}
#endif

// What the fast twin can tell about its own lanes (see "The fast integer
// path" below).
struct FastLanes {
  MF alphaExact;      // kProve: alpha is the definition's, bit for bit
  MF colourExact[3];  // kProve: so are red, green and blue
};

// The lane-wise twin of scalar::TransformPixel. Both outcomes of each
// branch are computed and selected per lane; lanes that take the other
// branch get a divisor of 1, so no lane ever divides by zero. With kFast
// (premultiplied integer formats with the ramp and matting) each division
// becomes a multiplication by a reciprocal; kProve also marks the lanes
// whose results are nonetheless exactly the definition's.
//
// kUnitRamp: the call's black level is +0 and its softness 1, so the ramp
// RN(RN(v - 0) / 1) is v itself and needs no operation at all.
template <typename T, bool kWhite, bool kSoft, bool kMatting, bool kClip,
          bool kFast = false, bool kProve = false, bool kUnitRamp = false>
HWY_INLINE void Transform(Group& g, const Consts& l,
                          FastLanes* lanes = nullptr) {
  using Tr = PixelTraits<T>;
  static_assert(!kFast || (!Tr::kFloat && Tr::kPremultiplied && kSoft &&
                           kMatting));
  static_assert(!kProve || kFast);
  static_assert(!kUnitRamp || (kSoft && !kFast));
  VF& r = g.ch[Tr::kRed];
  VF& gr = g.ch[Tr::kGreen];
  VF& b = g.ch[Tr::kBlue];
  VF& alphaOut = g.ch[Tr::kAlpha];

  // Normalised 8-bit channels lie in 0..1 (255 gives exactly 1), so the
  // alpha clamp cannot change them, and neither can min(c, 1) on a
  // straight colour.
  constexpr bool k8Bit =
      !Tr::kFloat && sizeof(typename Tr::Channel) == 1;
  const VF a = k8Bit ? alphaOut : MinOf(MaxOf(alphaOut, l.zero), l.one);
  const VF bgShare = hn::Mul(l.bg, hn::Sub(l.one, a));
  auto composite = [&](VF c) {
    // On black the background's share is +0, and adding it changes no
    // integer format's channel (never -0).
    if constexpr (!Tr::kFloat && !kWhite) {
      return Tr::kPremultiplied ? c : hn::Mul(c, a);
    } else if constexpr (Tr::kPremultiplied) {
      return hn::Add(c, bgShare);
    } else {
      return hn::Add(hn::Mul(c, a), bgShare);
    }
  };
  const VF kr = composite(r);
  const VF kg = composite(gr);
  const VF kb = composite(b);

  auto distance = [&](VF kc) {
    if constexpr (kWhite) {
      return hn::Sub(l.one, kc);
    } else {
      return kc;
    }
  };
  const VF v = MaxOf(MaxOf(distance(kr), distance(kg)), distance(kb));

  MF visible;
  VF alpha;
  VF divisor;
  MF alphaExact = hn::Eq(l.zero, l.zero);
  if constexpr (kProve) {
    for (MF& exact : lanes->colourExact) exact = alphaExact;
  }
  // With the unit ramp on black, an 8-bit v (a largest product of values
  // in 0..1, never below +0) is its own alpha: max(v, 0) and min(v, 1)
  // are v.
  constexpr bool kAlphaIsV = kUnitRamp && !kWhite && k8Bit;
  if constexpr (kAlphaIsV) {
    visible = v > l.zero;
    alpha = v;
    divisor = hn::IfThenElse(visible, alpha, l.one);
  } else if constexpr (kSoft) {
    const VF above = kUnitRamp ? v : hn::Sub(v, l.blackLevel);
    VF ramp = kUnitRamp ? above
              : kFast   ? hn::Mul(above, l.invSoftness)
                        : hn::Div(above, l.softness);
    // Dividing by a softness of 1 is multiplying by 1: nothing to prove.
    // Otherwise kProve corrects the ramp by its fused remainder, which
    // keeps its sign (the correction is a few units of its last place).
#if HWY_NATIVE_FMA
    const bool proveRamp = kProve && !l.softnessIsOne;
    if (proveRamp) {
      ramp = hn::MulAdd(hn::NegMulAdd(ramp, l.softness, above),
                        l.invSoftness, ramp);
    }
#endif
    const VF t = MaxOf(ramp, l.zero);
    visible = t > l.zero;
    alpha = MinOf(t, l.one);
    divisor = hn::IfThenElse(visible, alpha, l.one);
    if constexpr (kProve) {
      // Transparent lanes store constants: exact anyway.
      alphaExact = hn::Not(visible);
#if HWY_NATIVE_FMA
      if (proveRamp) {
        alphaExact = hn::Or(alphaExact,
                            IsRoundedQuotient(ramp, above, l.softness));
      }
#endif
      if (l.softnessIsOne) alphaExact = hn::Eq(l.zero, l.zero);
    }
  } else {
    visible = v > l.blackLevel;
    alpha = l.one;
    divisor = l.one;
  }

  // The fast twin's first try at premultiplied matting stores
  // clamp(n, 0, alpha) in place of clamp(n / alpha, 0, 1) * alpha: no
  // reciprocal at all (see kFastMargin for the bound).
  constexpr bool kClampOnly =
      kFast && !kProve && kMatting && kSoft && Tr::kPremultiplied;
  const MF alphaPositive = a > l.zero;
  const VF alphaDivisor = hn::IfThenElse(alphaPositive, a, l.one);
  VF inv = l.one;
  if constexpr (kFast) {
    if constexpr (!kClampOnly) inv = Recip(divisor, l);
    if (lanes != nullptr) lanes->alphaExact = alphaExact;
  }
  int colourIndex = 0;
  // x / y, or x * inv; kProve first corrects the product by its fused
  // remainder (which leaves it nearly always the rounded quotient) and
  // marks the lanes where it is proven to be the definition's quotient,
  // given an exact alpha.
  auto quotient = [&](VF x, VF y) {
    if constexpr (kFast) {
      VF q = hn::Mul(x, inv);
      if constexpr (kProve) {
#if HWY_NATIVE_FMA
        q = hn::MulAdd(hn::NegMulAdd(q, y, x), inv, q);
        lanes->colourExact[colourIndex] =
            hn::And(alphaExact, IsRoundedQuotient(q, x, y));
#else
        lanes->colourExact[colourIndex] = hn::Not(hn::Eq(l.zero, l.zero));
#endif
      }
      return q;
    } else {
      return hn::Div(x, y);
    }
  };
  const VF transparentColour = Tr::kPremultiplied ? l.zero : l.bg;
  auto colour = [&](VF c, VF kc) {
    VF s;
    if constexpr (kClampOnly) {
      // Transparent lanes have alpha +0, so this stores their +0 too.
      s = kWhite ? MaxOf(hn::Add(kc, hn::Mul(l.negBg, hn::Sub(l.one, alpha))),
                         l.zero)
                 : kc;  // colour on black is never below +0
      return MinOf(s, alpha);
    } else if constexpr (kMatting) {
      // On black this adds -0 * (1 - alpha) = -0, which changes nothing.
      s = kWhite ? hn::Add(kc, hn::Mul(l.negBg, hn::Sub(l.one, alpha))) : kc;
      // The hard threshold divides by exactly 1, which changes nothing.
      if constexpr (kSoft) s = quotient(s, divisor);
    } else if constexpr (Tr::kPremultiplied) {
      s = hn::IfThenElseZero(alphaPositive, quotient(c, alphaDivisor));
    } else {
      s = c;
    }
    if constexpr (kProve) {
      lanes->colourExact[colourIndex] =
          hn::Or(lanes->colourExact[colourIndex], hn::Not(visible));
      ++colourIndex;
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
    } else if constexpr (kMatting || Tr::kPremultiplied || !k8Bit) {
      // On black an integer format's k and alpha are never below +0, and
      // neither is their quotient (or the twin's product).
      s = MinOf(s, l.one);
    }
    if constexpr (Tr::kPremultiplied) s = hn::Mul(s, alpha);
    // With the ramp, a transparent lane has alpha +0 and a finite s >= 0
    // here, so the product is already the transparent +0.
    if constexpr (kFast && kSoft && Tr::kPremultiplied) return s;
    return hn::IfThenElse(visible, s, transparentColour);
  };
  r = colour(r, kr);
  gr = colour(gr, kg);
  b = colour(b, kb);
  // A ramp's alpha is min(max(ramp, +0), 1), exactly +0 where it is not
  // visible (NaN included), which is the transparent alpha already.
  alphaOut = kSoft ? alpha : hn::IfThenElseZero(visible, alpha);
}

// The fast integer path
// ---------------------
// Why its stored values are the definition's. Let x be the value the
// definition hands its store for a channel and x' the fast twin's (which
// differs only in multiplying by reciprocals). FastMargin bounds
// |x - x'| <= E. The store's Y(x) = RN(RN(x * F) + 0.5), whose truncation
// is the stored value, is monotone, and moving x by E moves Y by at most
// G = E * F + u * (4F + 2), its own roundings included. The twin computes
// q = trunc(Y(x') * 2^s) exactly (2^s only shifts exponents; s = 16 for
// 8-bit, 15 for 16-bit, so q < 2^31), so Y(x) * 2^s lies in [q - g, q + g]
// with g = ceil(G * 2^s) + 1. If q - g and q + g lie on the same step
// (agree above bit s), Y(x) does too, and the stored value is q >> s.
//
// Results on a boundary (a ratio of 8-bit values such as 1/2 stores
// 127.5 + 0.5) defeat any margin. So a vector that fails is tried again
// with proofs (needs a fused multiply-add): each quotient, the ramp's
// included, is corrected by its fused remainder and IsRoundedQuotient
// shows it is the correctly rounded quotient, which the definition's true
// division also is. A lane whose alpha and quotient are so proven computes
// x' = x operation for operation, its margin drops to 0, and q >> s is
// Y(x)'s truncation exactly. Only a vector that still fails is redone with
// true division.
//
// Visibility is decided by the same operations as in the definition: for
// 0 < softness <= 1, RN(d / softness) and RN(d * RN(1 / softness)) are
// positive exactly when d = RN(v - black level) is (no underflow, since
// both are at least d). Calls outside that (softness above 1 or
// subnormal, a black level below 2^-60 in magnitude but not 0, whose
// difference could go subnormal) take the exact path.

template <typename T>
constexpr int kFractionBits = sizeof(typename PixelTraits<T>::Channel) == 1
                                  ? 16
                                  : 15;

inline bool FastPathApplies(const CallConstants& k) {
  const bool softOk = !k.softPositive ||
                      (k.softness <= 1.0f && k.softness >= 0x1p-100f);
  const float level = k.blackLevel < 0.0f ? -k.blackLevel : k.blackLevel;
  const bool levelOk = k.blackLevel == 0.0f || level >= 0x1p-60f;
  return softOk && levelOk;
}

// Black level +0 (not -0, whose difference from a +0 brightness is +0 all
// the same, but kept out for plainness) and softness exactly 1.
inline bool UnitRamp(const CallConstants& k) {
  return k.softPositive && k.softness == 1.0f && k.blackLevel == 0.0f &&
         !std::signbit(k.blackLevel);
}

// Bounds on |x - x'| in normalised units, u = 2^-24. Quotients: the twin's
// x * Recip(y) is within eta = 8u + 2.01u of x / y relative to it, the
// definition's within u. Alpha: RN(d * RN(1/softness)) and RN(d/softness)
// differ by at most 3.01u relative, so alpha by 3.1u. Colour, where
// n = k + negBg * (1 - alpha) (|n| < 4, one rounding 2u, differing alphas
// move it by |dAlpha| + 5u): RN(clamp(RN(n/alpha)) * alpha) is within
// u(|n| + 1) of clamp(n, 0, alpha), which is 1-Lipschitz in n and alpha,
// and only |n| <= 1.01 alpha matters: 2 eA + 8u + 1.01 (u + eta). The
// first try stores clamp(n', 0, alpha') itself: for n/alpha in 0..1 the
// definition's x is n(1 + d1)(1 + d2), within 2.01u of n, and otherwise
// exactly 0 or alpha, so |x - x'| <= 2.01u + eA + 4u, inside that bound.
struct FastMargin {
  double alpha, colour;
};

constexpr FastMargin kFastMargin = [] {
  constexpr double u = 0x1p-24;
  constexpr double eta = 8 * u + 2.01 * u;
  constexpr double eA = 3.1 * u;
  return FastMargin{eA, 2 * eA + 8 * u + 1.01 * (u + eta)};
}();

// g for a bound e, in units of 2^-s of a stored step.
template <typename T>
constexpr uint32_t MarginUnits(double e) {
  constexpr double u = 0x1p-24;
  constexpr double full = PixelTraits<T>::kFullScale;
  constexpr double scale = double(uint32_t{1} << kFractionBits<T>);
  const double units = (e * full + u * (4 * full + 2)) * scale;
  return static_cast<uint32_t>(units) + 2;  // ceil, plus the 1
}

struct FastConsts {
  VF scaledFull;  // F * 2^s
  VF scaledHalf;  // 0.5 * 2^s
  VU alphaMargin;
  VU colourMargin;
  VU stepMask;  // bits at and above s
};

template <typename T>
FastConsts MakeFastConsts() {
  constexpr uint32_t scale = uint32_t{1} << kFractionBits<T>;
  const DF df;
  const DU du;
  return FastConsts{hn::Set(df, PixelTraits<T>::kFullScale * float(scale)),
                    hn::Set(df, 0.5f * float(scale)),
                    hn::Set(du, MarginUnits<T>(kFastMargin.alpha)),
                    hn::Set(du, MarginUnits<T>(kFastMargin.colour)),
                    hn::Set(du, ~(scale - 1))};
}

// trunc(Y(x) * 2^s) for x in 0..1; see above.
template <typename T>
HWY_INLINE VU ScaledQuantise(VF x, const FastConsts& f) {
  return QuantiseAt(x, f.scaledFull, f.scaledHalf);
}

// Stores the fast twin's group when every lane of every channel passes
// the check with its margin (in units of 2^-s of a step; 0 where the
// value is known exact) and says whether it did; stores nothing otherwise.
template <typename T>
HWY_INLINE bool StoreIfDecided(const Group& g, const FastConsts& f,
                               const VU (&margin)[4], unsigned char* p) {
  using Tr = PixelTraits<T>;
  const DU du;
  VU q[4];
  VU spread = hn::Zero(du);
  for (int c = 0; c < 4; ++c) {
    q[c] = ScaledQuantise<T>(g.ch[c], f);
    spread = hn::Or(spread, hn::Xor(hn::Sub(q[c], margin[c]),
                                    hn::Add(q[c], margin[c])));
  }
  if (!hn::AllTrue(du, hn::Eq(hn::And(spread, f.stepMask), hn::Zero(du)))) {
    return false;
  }
  if constexpr (sizeof(typename Tr::Channel) == 1) {
    // Stored steps sit at bits 16..23 of each q.
    const VU w = hn::Or(
        hn::Or(hn::ShiftRight<16>(q[0]),
               hn::And(hn::ShiftRight<8>(q[1]), hn::Set(du, 0xFF00u))),
        hn::Or(hn::And(q[2], hn::Set(du, 0xFF0000u)),
               hn::And(hn::ShiftLeft<8>(q[3]), hn::Set(du, 0xFF000000u))));
    hn::StoreU(w, du, reinterpret_cast<uint32_t*>(p));
  } else {
    // Bits 15..30 hold steps of at most 32768.
    const VU high = hn::Set(du, 0xFFFF0000u);
    const VU w01 = hn::Or(hn::ShiftRight<15>(q[0]),
                          hn::And(hn::ShiftLeft<1>(q[1]), high));
    const VU w23 = hn::Or(hn::ShiftRight<15>(q[2]),
                          hn::And(hn::ShiftLeft<1>(q[3]), high));
    hn::StoreInterleaved2(w01, w23, du, reinterpret_cast<uint32_t*>(p));
  }
  return true;
}

// The fast twin of one group with its margins; with kProve, margins of
// lanes proven exact drop to 0. Stores and returns true if decided.
template <typename T, bool kWhite, bool kSoft, bool kMatting, bool kClip,
          bool kProve>
HWY_INLINE bool TryFast(const Group& loaded, const Consts& l,
                        const FastConsts& f, unsigned char* out) {
  using Tr = PixelTraits<T>;
  const DU du;
  Group g = loaded;
  FastLanes lanes;
  Transform<T, kWhite, kSoft, kMatting, kClip, true, kProve>(g, l, &lanes);
  VU margin[4];
  margin[Tr::kAlpha] = f.alphaMargin;
  const int colourAt[3] = {Tr::kRed, Tr::kGreen, Tr::kBlue};
  for (int i = 0; i < 3; ++i) margin[colourAt[i]] = f.colourMargin;
  if constexpr (kProve) {
    margin[Tr::kAlpha] = hn::IfThenZeroElse(
        hn::RebindMask(du, lanes.alphaExact), margin[Tr::kAlpha]);
    for (int i = 0; i < 3; ++i) {
      margin[colourAt[i]] = hn::IfThenZeroElse(
          hn::RebindMask(du, lanes.colourExact[i]), margin[colourAt[i]]);
    }
  }
  return StoreIfDecided<T>(g, f, margin, out);
}

// Premultiplied 8-bit on black with the ramp and matting, where the first
// try stores x' = min(c, alpha') for each colour (see TryFast). There
// everything can be decided from alpha' alone, and the colours never leave
// their bytes:
//  - v = max(RN(C * 1/255)) = RN(max(C) * 1/255), the product being
//    monotone in C, so one conversion serves the three colours;
//  - the store S is monotone and S(c) = C, hence S(x') = min(C, S(alpha'));
//  - where x' = c, the definition's x is within the colour bound of c,
//    which moves Y by at most 4.5e-4 of a step, and Y(c) lies within
//    6.1e-5 of a step's middle (three roundings of C, one of the 0.5
//    added): x stores C;
//  - where x' = alpha', the margin check of alpha' with the larger of the
//    colour and alpha margins decides S(x) and S(alpha) alike.
// So one margin check of alpha' proves all four stored channels: alpha
// stores alpha's step, each colour the smaller of that and its input.
template <typename T>
constexpr bool kMinOfAlphaApplies =
    sizeof(typename PixelTraits<T>::Channel) == 1 &&
    PixelTraits<T>::kPremultiplied;

template <typename T>
HWY_INLINE bool TryMinOfAlpha(const unsigned char* in, unsigned char* out,
                              const Consts& l, const FastConsts& f) {
  using Tr = PixelTraits<T>;
  static_assert(kMinOfAlphaApplies<T>);
  const DF df;
  const DU du;
  const hn::Repartition<uint8_t, DU> d8;
  const VU w = hn::LoadU(du, reinterpret_cast<const uint32_t*>(in));
  auto bytes = [&](VU x) { return hn::BitCast(d8, x); };
  const VU brightest = hn::And(
      hn::BitCast(du, hn::Max(hn::Max(bytes(hn::ShiftRight<8 * Tr::kRed>(w)),
                                      bytes(hn::ShiftRight<8 * Tr::kGreen>(w))),
                              bytes(hn::ShiftRight<8 * Tr::kBlue>(w)))),
      hn::Set(du, 0xFFu));
  const VF v = hn::Mul(hn::ConvertTo(df, hn::BitCast(DI(), brightest)),
                       hn::Set(df, Tr::kNormalise));
  const VF t = MaxOf(hn::Mul(hn::Sub(v, l.blackLevel), l.invSoftness), l.zero);
  const VF alpha = MinOf(t, l.one);
  const VU q = ScaledQuantise<T>(alpha, f);
  const VU margin = hn::Max(f.alphaMargin, f.colourMargin);
  const VU spread = hn::Xor(hn::Sub(q, margin), hn::Add(q, margin));
  if (!hn::AllTrue(du, hn::Eq(hn::And(spread, f.stepMask), hn::Zero(du)))) {
    return false;
  }
  // q < 2^24, so its byte 2 is the stored alpha: copy it to all four bytes
  // of the pixel, and take the smaller of it and each input byte, the
  // input's alpha byte first raised to 255.
  const VU spreadIndex = hn::Add(
      hn::Set(du, 0x02020202u),
      hn::Mul(hn::And(hn::Iota(du, 0), hn::Set(du, 3u)),
              hn::Set(du, 0x04040404u)));
  const VU stored = hn::BitCast(du, hn::TableLookupBytes(bytes(q),
                                                         bytes(spreadIndex)));
  const VU alphaByte = hn::Set(du, 0xFFu << (8 * Tr::kAlpha));
  hn::StoreU(hn::BitCast(du, hn::Min(bytes(hn::Or(w, alphaByte)),
                                     bytes(stored))),
             du, reinterpret_cast<uint32_t*>(out));
  return true;
}

// How a call evaluates its groups, chosen once per call.
enum class Route {
  kExact,     // the definition's operations, true divisions
  kTryFast,   // premultiplied integer formats with the ramp and matting:
              // reciprocals with margins or proofs first
  kUnitRamp,  // exact, for a black level of +0 and a softness of 1
};

// One group from `in` to `out` (which may be the same bytes). kTryFast:
// the fast twin with fixed margins; where that cannot decide, the same
// with lanes proven exact set free (needs a fused multiply-add); then true
// division.
template <typename T, bool kWhite, bool kSoft, bool kMatting, bool kClip,
          Route kRoute, bool kStream = false>
HWY_INLINE void DoGroup(const unsigned char* in, unsigned char* out,
                        const Consts& l, const FastConsts& f) {
  constexpr bool kTryFast = kRoute == Route::kTryFast;
  if constexpr (kTryFast && kMinOfAlphaApplies<T> && !kWhite && kSoft &&
                kMatting) {
    if (TryMinOfAlpha<T>(in, out, l, f)) return;
  }
  const Group loaded = LoadGroup<T>(in);
  if constexpr (kTryFast) {
    if (TryFast<T, kWhite, kSoft, kMatting, kClip, false>(loaded, l, f,
                                                          out)) {
      return;
    }
#if HWY_NATIVE_FMA
    if (TryFast<T, kWhite, kSoft, kMatting, kClip, true>(loaded, l, f, out)) {
      return;
    }
#endif
  }
  Group g = loaded;
  Transform<T, kWhite, kSoft, kMatting, kClip, false, false,
            kRoute == Route::kUnitRamp>(g, l);
  StoreGroup<T, kStream>(g, l, out);
}

template <typename T, bool kWhite, bool kSoft, bool kMatting, bool kClip,
          Route kRoute>
HWY_NOINLINE void Rows(const PF_LayerDef* src, PF_LayerDef* dst,
                       int firstRow, int endRow, int width,
                       const CallConstants& k) {
  const Consts l(k);
  FastConsts f{};
  if constexpr (kRoute == Route::kTryFast) {
    f = MakeFastConsts<T>();
  }
  const size_t n = hn::Lanes(DF());
  const size_t w = static_cast<size_t>(width);
  const auto* srcBase = static_cast<const unsigned char*>(
      static_cast<const void*>(src->data));
  auto* dstBase = static_cast<unsigned char*>(static_cast<void*>(dst->data));
  // A row's last pixels go through a buffer of one whole group, so no load
  // or store reaches past the row, and no pixel is read after it has been
  // written (in-place work). Unused lanes hold zeros: transparent pixels.
  HWY_ALIGN unsigned char tail[kMaxLanes * sizeof(T)];

  // A large float band moves more bytes than any cache holds, and is then
  // limited by memory bandwidth: ordinary stores first read every
  // destination line they fill, streaming stores do not. Rows whose start
  // is not vector-aligned keep ordinary stores.
  bool stream = false;
  if constexpr (PixelTraits<T>::kFloat) {
    stream = size_t(endRow - firstRow) * w * sizeof(T) >= kStreamBytes;
  }
  const size_t vectorBytes = n * sizeof(float);

  for (int y = firstRow; y < endRow; ++y) {
    const unsigned char* in = srcBase + int64_t{y} * src->rowbytes;
    unsigned char* out = dstBase + int64_t{y} * dst->rowbytes;
    size_t x = 0;
    auto wholeGroups = [&](auto streamTag) {
      for (; x + n <= w; x += n) {
        DoGroup<T, kWhite, kSoft, kMatting, kClip, kRoute,
                decltype(streamTag)::value>(in + x * sizeof(T),
                                            out + x * sizeof(T), l, f);
      }
    };
    if (stream && reinterpret_cast<uintptr_t>(out) % vectorBytes == 0) {
      wholeGroups(std::true_type());
    } else {
      wholeGroups(std::false_type());
    }
    if (x < w) {
      const size_t bytes = (w - x) * sizeof(T);
      std::memset(tail, 0, sizeof(tail));
      std::memcpy(tail, in + x * sizeof(T), bytes);
      DoGroup<T, kWhite, kSoft, kMatting, kClip, kRoute>(tail, tail, l, f);
      std::memcpy(out + x * sizeof(T), tail, bytes);
    }
  }
  // Streamed stores are weakly ordered: make them visible before the caller
  // (or the thread that joins it) reads the image.
  if (stream) hwy::FlushStream();
}

// Settings become template arguments here, so the row loop has no branch
// on them. Integer formats never consult the HDR switch: one instance
// serves both of its values.
template <typename T, bool... kSwitches>
void Choose(const PF_LayerDef* src, PF_LayerDef* dst, int firstRow,
            int endRow, int width, const CallConstants& k) {
  constexpr size_t kChosen = sizeof...(kSwitches);
  if constexpr (kChosen == 4) {
    using Tr = PixelTraits<T>;
    constexpr bool kSwitch[] = {kSwitches...};
    constexpr bool kSoft = kSwitch[1], kMatting = kSwitch[2];
    // The reciprocal twin pays off only where premultiplied matting lets
    // its first try skip the colour quotient altogether. Straight matted
    // colour is a ratio of two rounded products that often sits exactly on
    // a rounding boundary of the store, where each quotient would need a
    // proof costing more than a true division.
    if constexpr (!Tr::kFloat && Tr::kPremultiplied && kSoft && kMatting) {
      if (FastPathApplies(k)) {
        Rows<T, kSwitches..., Route::kTryFast>(src, dst, firstRow, endRow,
                                               width, k);
        return;
      }
    }
    if constexpr (!Tr::kFloat && !Tr::kPremultiplied && kSoft) {
      if (UnitRamp(k)) {
        Rows<T, kSwitches..., Route::kUnitRamp>(src, dst, firstRow, endRow,
                                                width, k);
        return;
      }
    }
    Rows<T, kSwitches..., Route::kExact>(src, dst, firstRow, endRow, width,
                                         k);
  } else if constexpr (kChosen == 3 && !PixelTraits<T>::kFloat) {
    Choose<T, kSwitches..., false>(src, dst, firstRow, endRow, width, k);
  } else {
    const bool next[] = {k.white, k.softPositive, k.removeMatting,
                         k.clipHdr};
    if (next[kChosen]) {
      Choose<T, kSwitches..., true>(src, dst, firstRow, endRow, width, k);
    } else {
      Choose<T, kSwitches..., false>(src, dst, firstRow, endRow, width, k);
    }
  }
}

template <typename T>
void VectorRows(const PF_LayerDef* src, PF_LayerDef* dst, int firstRow,
                int endRow, int width, Settings settings) {
  if (firstRow >= endRow || width <= 0) return;
  Choose<T>(src, dst, firstRow, endRow, width, DeriveConstants(settings));
}

// Instantiated here, inside this target's attribute region.
template void VectorRows<PF_Pixel>(const PF_LayerDef*, PF_LayerDef*, int, int,
                                   int, Settings);
template void VectorRows<PF_Pixel16>(const PF_LayerDef*, PF_LayerDef*, int,
                                     int, int, Settings);
template void VectorRows<PrPixel8>(const PF_LayerDef*, PF_LayerDef*, int, int,
                                   int, Settings);
template void VectorRows<PrPixelF>(const PF_LayerDef*, PF_LayerDef*, int, int,
                                   int, Settings);

#endif  // a dispatched target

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

template RowsFn<PF_Pixel> VectorRowsFor<PF_Pixel>(Isa);
template RowsFn<PF_Pixel16> VectorRowsFor<PF_Pixel16>(Isa);
template RowsFn<PrPixel8> VectorRowsFor<PrPixel8>(Isa);
template RowsFn<PrPixelF> VectorRowsFor<PrPixelF>(Isa);

}  // namespace doreza::kernels
#endif  // HWY_ONCE
