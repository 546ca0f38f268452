// The reciprocal twin: After Effects' premultiplied integer formats with
// the ramp and matting (the parameter defaults) evaluated with
// multiplications by reciprocals instead of the definition's divisions,
// and the proof, vector by vector, that every stored value is nonetheless
// the definition's. A vector the twin cannot vouch for is done again by
// the exact Transform (row_loop-inl.h). Re-included per target by
// vector_rows.cpp; the argument reads from top to bottom.
#if defined(DOREZA_RENDER_RECIPROCAL_TWIN_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef DOREZA_RENDER_RECIPROCAL_TWIN_INL_H_
#undef DOREZA_RENDER_RECIPROCAL_TWIN_INL_H_
#else
#define DOREZA_RENDER_RECIPROCAL_TWIN_INL_H_
#endif

#include <cstdint>

#include "hwy/highway.h"
#include "render/vector_targets.h"
#include "render/call_constants.h"
#include "render/pixel_io-inl.h"
#include "render/pixel_traits.h"
#include "render/transform-inl.h"
#include "render/vector_lanes-inl.h"

#if DOREZA_KERNEL_TARGET
HWY_BEFORE_NAMESPACE();
namespace doreza::kernels::HWY_NAMESPACE {

// 1. Deciding a stored value from an approximation
// ------------------------------------------------
// Let x be the value the definition hands its store for a channel and x'
// the twin's, and suppose |x - x'| <= E. The store's Y(x) = RN(RN(x * F) +
// 0.5), whose truncation is the stored value, is monotone, and moving x by
// E moves Y by at most G = E * F + u * (4F + 2) (u = 2^-24), its own
// roundings included. The twin computes q = trunc(Y(x') * 2^s) exactly
// (2^s only shifts exponents; s = 16 for 8-bit, 15 for 16-bit, so
// q < 2^31), so Y(x) * 2^s lies in [q - g, q + g] with g = ceil(G * 2^s)
// + 1. If q - g and q + g lie on the same step (agree above bit s), Y(x)
// does too, and the stored value is q >> s.

template <typename T>
constexpr int kFractionBits =
    sizeof(typename PixelTraits<T>::Channel) == 1 ? 16 : 15;

// g for a bound e, in units of 2^-s of a stored step.
template <typename T>
constexpr uint32_t MarginUnits(double e) {
  constexpr double u = 0x1p-24;
  constexpr double full = PixelTraits<T>::kFullScale;
  constexpr double scale = double(uint32_t{1} << kFractionBits<T>);
  const double units = (e * full + u * (4 * full + 2)) * scale;
  return static_cast<uint32_t>(units) + 2;  // ceil, plus the 1
}

// 2. How far the twin strays
// --------------------------
// Its reciprocal is an estimate refined by Newton steps, evaluated without
// contraction: |y * Recip(y) - 1| <= 8u for every positive normal y. x86's
// estimates are good to 2^-11 or better and one step leaves at most
// e^2 + 2.1u; NEON's (2^-8) need two.
HWY_INLINE VF Recip(VF y, const Consts& l) {
  VF r = hn::ApproximateReciprocal(y);
#if HWY_ARCH_ARM
  r = hn::Add(r, hn::Mul(r, hn::Sub(l.one, hn::Mul(y, r))));
#endif
  return hn::Add(r, hn::Mul(r, hn::Sub(l.one, hn::Mul(y, r))));
}

// Bounds on |x - x'| in normalised units. Quotients: the twin's
// x * Recip(y) is within eta = 8u + 2.01u of x / y relative to it, the
// definition's within u. Alpha: RN(d * RN(1/softness)) and RN(d/softness)
// differ by at most 3.01u relative, so alpha by 3.1u. Colour, where
// n = k + negBg * (1 - alpha) (|n| < 4, one rounding 2u, differing alphas
// move it by |dAlpha| + 5u): RN(clamp(RN(n/alpha)) * alpha) is within
// u(|n| + 1) of clamp(n, 0, alpha), which is 1-Lipschitz in n and alpha,
// and only |n| <= 1.01 alpha matters: 2 eA + 8u + 1.01 (u + eta). The
// first try (ClampedTwin below) stores clamp(n', 0, alpha') itself: for
// n/alpha in 0..1 the definition's x is n(1 + d1)(1 + d2), within 2.01u of
// n, and otherwise exactly 0 or alpha, so |x - x'| <= 2.01u + eA + 4u,
// inside that bound.
struct TwinMargin {
  double alpha, colour;
};

constexpr TwinMargin kTwinMargin = [] {
  constexpr double u = 0x1p-24;
  constexpr double eta = 8 * u + 2.01 * u;
  constexpr double eA = 3.1 * u;
  return TwinMargin{eA, 2 * eA + 8 * u + 1.01 * (u + eta)};
}();

// 3. Visibility
// -------------
// The twin decides visibility by the definition's own operations: for
// 0 < softness <= 1, RN(d / softness) and RN(d * RN(1 / softness)) are
// positive exactly when d = RN(v - black level) is (no underflow, since
// both are at least d). Calls outside that (softness above 1 or
// subnormal, a black level below 2^-60 in magnitude but not 0, whose
// difference could go subnormal) take the exact path: routes.h,
// ReciprocalTwinApplies.

// The call's constants for the twin, once per call.
struct TwinConsts {
  VF invSoftness;  // RN(1 / softness)
  bool softnessIsOne;  // then RN(x * 1) = RN(x / 1) exactly
  VF scaledFull;   // F * 2^s
  VF scaledHalf;   // 0.5 * 2^s
  VU alphaMargin;  // g of section 1 for each bound of section 2
  VU colourMargin;
  VU stepMask;  // bits at and above s
};

template <typename T>
TwinConsts MakeTwinConsts(const CallConstants& k) {
  constexpr uint32_t scale = uint32_t{1} << kFractionBits<T>;
  const DF df;
  const DU du;
  // The route guarantees a softness in 2^-100..1.
  return TwinConsts{hn::Set(df, 1.0f / k.softness),
                    k.softness == 1.0f,
                    hn::Set(df, PixelTraits<T>::kFullScale * float(scale)),
                    hn::Set(df, 0.5f * float(scale)),
                    hn::Set(du, MarginUnits<T>(kTwinMargin.alpha)),
                    hn::Set(du, MarginUnits<T>(kTwinMargin.colour)),
                    hn::Set(du, ~(scale - 1))};
}

// trunc(Y(x) * 2^s) for x in 0..1 (section 1).
HWY_INLINE VU ScaledQuantise(VF x, const TwinConsts& f) {
  return QuantiseAt(x, f.scaledFull, f.scaledHalf);
}

// Whether every lane's q - g and q + g share their step.
HWY_INLINE bool AllDecided(VU spread, const TwinConsts& f) {
  const DU du;
  return hn::AllTrue(du, hn::Eq(hn::And(spread, f.stepMask), hn::Zero(du)));
}

// Stores the twin's group when every lane of every channel is decided with
// its margin (0 where the value is proven exact) and says whether it did;
// stores nothing otherwise.
template <typename T>
HWY_INLINE bool StoreIfDecided(const Group& g, const TwinConsts& f,
                               const VU (&margin)[4], unsigned char* p) {
  const DU du;
  VU q[4];
  VU spread = hn::Zero(du);
  for (int c = 0; c < 4; ++c) {
    q[c] = ScaledQuantise(g.ch[c], f);
    spread = hn::Or(spread, hn::Xor(hn::Sub(q[c], margin[c]),
                                    hn::Add(q[c], margin[c])));
  }
  if (!AllDecided(spread, f)) return false;
  if constexpr (sizeof(typename PixelTraits<T>::Channel) == 1) {
    // Stored steps sit at bits 16..23 of each q.
    const VU w = hn::Or(
        hn::Or(hn::ShiftRight<16>(q[0]),
               hn::And(hn::ShiftRight<8>(q[1]), hn::Set(du, 0xFF00u))),
        hn::Or(hn::And(q[2], hn::Set(du, 0xFF0000u)),
               hn::And(hn::ShiftLeft<8>(q[3]), hn::Set(du, 0xFF000000u))));
    StoreWords(w, p);
  } else {
    // Bits 15..30 hold steps of at most 32768.
    const VU high = hn::Set(du, 0xFFFF0000u);
    const VU w01 = hn::Or(hn::ShiftRight<15>(q[0]),
                          hn::And(hn::ShiftLeft<1>(q[1]), high));
    const VU w23 = hn::Or(hn::ShiftRight<15>(q[2]),
                          hn::And(hn::ShiftLeft<1>(q[3]), high));
    StoreWordPairs(w01, w23, p);
  }
  return true;
}

// 4. The first try: ClampedTwin
// -----------------------------
// Alpha as RN(RN(v - level) * RN(1 / softness)), clamped as the definition
// clamps it; each colour as clamp(n, 0, alpha) in place of
// clamp(n / alpha, 0, 1) * alpha: no reciprocal at all. Both within the
// bounds of section 2. A transparent lane has alpha +0 and stores +0 in
// every channel, as the definition does.
template <typename T, bool kWhite>
HWY_INLINE bool TryClampedTwin(const Group& loaded, const Consts& l,
                               const TwinConsts& f, unsigned char* out) {
  using Tr = PixelTraits<T>;
  static_assert(!Tr::kFloat && Tr::kPremultiplied);
  const Seen seen = See<T, kWhite>(loaded, l);
  const VF ramp = hn::Mul(hn::Sub(seen.v, l.blackLevel), f.invSoftness);
  const VF alpha = MinOf(MaxOf(ramp, l.zero), l.one);
  auto colour = [&](VF kc) {
    // Colour on black is never below +0.
    const VF n =
        kWhite ? MaxOf(hn::Add(kc, hn::Mul(l.negBg, hn::Sub(l.one, alpha))),
                       l.zero)
               : kc;
    return MinOf(n, alpha);
  };
  Group g;
  g.ch[Tr::kRed] = colour(seen.k[0]);
  g.ch[Tr::kGreen] = colour(seen.k[1]);
  g.ch[Tr::kBlue] = colour(seen.k[2]);
  g.ch[Tr::kAlpha] = alpha;
  VU margin[4];
  for (VU& m : margin) m = f.colourMargin;
  margin[Tr::kAlpha] = f.alphaMargin;
  return StoreIfDecided<T>(g, f, margin, out);
}

// 5. Where the first try cannot decide: ProvenTwin
// ------------------------------------------------
// Results on a boundary (a ratio of 8-bit values such as 1/2 stores
// 127.5 + 0.5) defeat any margin. So the twin tries again with proofs
// (which need a fused multiply-add): each quotient, the ramp's included,
// is corrected by its fused remainder, and IsRoundedQuotient shows it is
// the correctly rounded quotient, which the definition's true division
// also is. A lane whose alpha and quotient are so proven computes x' = x
// operation for operation: its margin drops to 0 and q >> s is Y(x)'s
// truncation exactly. Only a vector that still fails goes to the exact
// Transform.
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

// x * inv corrected by its fused remainder, which nearly always leaves the
// rounded quotient x / y.
HWY_INLINE VF CorrectedQuotient(VF x, VF y, VF inv) {
  const VF q = hn::Mul(x, inv);
  return hn::MulAdd(hn::NegMulAdd(q, y, x), inv, q);
}

template <typename T, bool kWhite>
HWY_INLINE bool TryProvenTwin(const Group& loaded, const Consts& l,
                              const TwinConsts& f, unsigned char* out) {
  using Tr = PixelTraits<T>;
  static_assert(!Tr::kFloat && Tr::kPremultiplied);
  const DU du;
  const Seen seen = See<T, kWhite>(loaded, l);
  const VF above = hn::Sub(seen.v, l.blackLevel);
  // Dividing by a softness of 1 is multiplying by 1: nothing to prove.
  VF ramp = hn::Mul(above, f.invSoftness);
  MF alphaExact = hn::Eq(l.zero, l.zero);
  if (!f.softnessIsOne) {
    ramp = CorrectedQuotient(above, l.softness, f.invSoftness);
    alphaExact = IsRoundedQuotient(ramp, above, l.softness);
  }
  const VF t = MaxOf(ramp, l.zero);
  const MF visible = t > l.zero;
  const VF alpha = MinOf(t, l.one);
  // Transparent lanes store constants: exact anyway.
  alphaExact = hn::Or(alphaExact, hn::Not(visible));
  const VF divisor = hn::IfThenElse(visible, alpha, l.one);
  const VF inv = Recip(divisor, l);

  Group g;
  VU margin[4];
  const int colourAt[3] = {Tr::kRed, Tr::kGreen, Tr::kBlue};
  for (int i = 0; i < 3; ++i) {
    // On black this adds -0 * (1 - alpha) = -0, which changes nothing.
    const VF n =
        kWhite ? hn::Add(seen.k[i], hn::Mul(l.negBg, hn::Sub(l.one, alpha)))
               : seen.k[i];
    VF s = CorrectedQuotient(n, divisor, inv);
    const MF exact = hn::Or(
        hn::And(alphaExact, IsRoundedQuotient(s, n, divisor)),
        hn::Not(visible));
    // On black k and alpha are never below +0, nor is their quotient.
    s = kWhite ? MinOf(MaxOf(s, l.zero), l.one) : MinOf(s, l.one);
    // With the ramp a transparent lane has alpha +0 and a finite s >= 0
    // here, so the product is already the transparent +0.
    g.ch[colourAt[i]] = hn::Mul(s, alpha);
    margin[colourAt[i]] =
        hn::IfThenZeroElse(hn::RebindMask(du, exact), f.colourMargin);
  }
  g.ch[Tr::kAlpha] = alpha;
  margin[Tr::kAlpha] =
      hn::IfThenZeroElse(hn::RebindMask(du, alphaExact), f.alphaMargin);
  return StoreIfDecided<T>(g, f, margin, out);
}

#endif  // HWY_NATIVE_FMA

// 6. Before both, on black in 8 bits: MinOfAlpha
// ----------------------------------------------
// There the first try stores x' = min(c, alpha') for each colour, and
// everything can be decided from alpha' alone, the colours never leaving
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
                              const Consts& l, const TwinConsts& f) {
  using Tr = PixelTraits<T>;
  static_assert(kMinOfAlphaApplies<T>);
  const DF df;
  const DU du;
  const hn::Repartition<uint8_t, DU> d8;
  const VU w = LoadOnce(du, reinterpret_cast<const uint32_t*>(in));
  auto bytes = [&](VU x) { return hn::BitCast(d8, x); };
  const VU brightest = hn::And(
      hn::BitCast(du, hn::Max(hn::Max(bytes(hn::ShiftRight<8 * Tr::kRed>(w)),
                                      bytes(hn::ShiftRight<8 * Tr::kGreen>(w))),
                              bytes(hn::ShiftRight<8 * Tr::kBlue>(w)))),
      hn::Set(du, 0xFFu));
  const VF v = hn::Mul(hn::ConvertTo(df, hn::BitCast(DI(), brightest)),
                       hn::Set(df, Tr::kNormalise));
  const VF t = MaxOf(hn::Mul(hn::Sub(v, l.blackLevel), f.invSoftness), l.zero);
  const VF alpha = MinOf(t, l.one);
  const VU q = ScaledQuantise(alpha, f);
  const VU margin = hn::Max(f.alphaMargin, f.colourMargin);
  if (!AllDecided(hn::Xor(hn::Sub(q, margin), hn::Add(q, margin)), f)) {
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
  StoreWords(
      hn::BitCast(du, hn::Min(bytes(hn::Or(w, alphaByte)), bytes(stored))),
      out);
  return true;
}

}  // namespace doreza::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif  // DOREZA_KERNEL_TARGET

#endif  // DOREZA_RENDER_RECIPROCAL_TWIN_INL_H_
