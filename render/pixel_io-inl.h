// Loading a group of pixels into four channel vectors in the normalised
// domain, and storing them back: the vector twins of scalar::Normalise and
// scalar::Store, for every pixel layout. Re-included per target by
// vector_rows.cpp.
#if defined(DOREZA_RENDER_PIXEL_IO_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef DOREZA_RENDER_PIXEL_IO_INL_H_
#undef DOREZA_RENDER_PIXEL_IO_INL_H_
#else
#define DOREZA_RENDER_PIXEL_IO_INL_H_
#endif

#include <cstddef>
#include <cstdint>

#include "hwy/highway.h"
#include "render/vector_targets.h"
#include "render/pixel_traits.h"
#include "render/vector_lanes-inl.h"

#if DOREZA_KERNEL_TARGET
HWY_BEFORE_NAMESPACE();
namespace doreza::kernels::HWY_NAMESPACE {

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

// A 16-bit pixel is two 32-bit words: channels 0|1 and 2|3. Loaded as two
// vectors, each 128-bit block holds two whole pixels; two rounds of
// interleaving within blocks gather the first words in one vector and the
// second words in the other, both in the same (not memory) order, and
// StoreWordPairs undoes it exactly. Like TransposeWithinBlocks it never
// crosses a block.
HWY_INLINE void LoadWordPairs(const unsigned char* p, VU& w01, VU& w23) {
  const DU du;
  const uint32_t* words = reinterpret_cast<const uint32_t*>(p);
  const VU v0 = LoadOnce(du, words);
  const VU v1 = LoadOnce(du, words + hn::Lanes(du));
  const VU a = hn::InterleaveLower(du, v0, v1);
  const VU b = hn::InterleaveUpper(du, v0, v1);
  w01 = hn::InterleaveLower(du, a, b);
  w23 = hn::InterleaveUpper(du, a, b);
}

// One vector to p. Streaming stores, which skip reading the lines they
// fill, measured slower than these for every format and instruction set.
template <class D>
HWY_INLINE void StoreVector(hn::Vec<D> v, D d, unsigned char* p) {
  hn::StoreU(v, d, reinterpret_cast<hn::TFromD<D>*>(p));
}

HWY_INLINE void StoreWords(VU w, unsigned char* p) {
  StoreVector(w, DU(), p);
}

HWY_INLINE void StoreWordPairs(VU w01, VU w23, unsigned char* p) {
  const DU du;
  StoreWords(hn::InterleaveLower(du, w01, w23), p);
  StoreWords(hn::InterleaveUpper(du, w01, w23),
                      p + hn::Lanes(du) * sizeof(uint32_t));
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
    const VU w = LoadOnce(du, reinterpret_cast<const uint32_t*>(p));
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
    VU w01, w23;
    LoadWordPairs(p, w01, w23);
    const VU low16 = hn::Set(du, 0xFFFFu);
    g.ch[0] = hn::ConvertTo(df, hn::BitCast(di, hn::And(w01, low16)));
    g.ch[1] = hn::ConvertTo(df, hn::BitCast(di, hn::ShiftRight<16>(w01)));
    g.ch[2] = hn::ConvertTo(df, hn::BitCast(di, hn::And(w23, low16)));
    g.ch[3] = hn::ConvertTo(df, hn::BitCast(di, hn::ShiftRight<16>(w23)));
  } else {
    const float* f = reinterpret_cast<const float*>(p);
    const size_t n = hn::Lanes(df);
    for (size_t i = 0; i < 4; ++i) g.ch[i] = LoadOnce(df, f + i * n);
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
// on x86 that these lanes never need, and the Highway we build against
// (1.0) has no conversion that may assume lanes in range: the one place
// the kernels name an instruction themselves.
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

template <typename T>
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
    StoreWords(w, p);
  } else if constexpr (sizeof(typename Tr::Channel) == 2) {
    // At most 32768: packed by shifting, never through a signed 16-bit
    // saturation that would turn 32768 into 32767.
    const VU w01 = hn::Or(Quantise<T>(g.ch[0], l),
                          hn::ShiftLeft<16>(Quantise<T>(g.ch[1], l)));
    const VU w23 = hn::Or(Quantise<T>(g.ch[2], l),
                          hn::ShiftLeft<16>(Quantise<T>(g.ch[3], l)));
    StoreWordPairs(w01, w23, p);
  } else {
    Group rows = g;
    TransposeWithinBlocks(rows.ch[0], rows.ch[1], rows.ch[2], rows.ch[3]);
    const size_t vectorBytes = hn::Lanes(DF()) * sizeof(float);
    for (size_t i = 0; i < 4; ++i) {
      StoreVector(rows.ch[i], DF(), p + i * vectorBytes);
    }
  }
}

}  // namespace doreza::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif  // DOREZA_KERNEL_TARGET

#endif  // DOREZA_RENDER_PIXEL_IO_INL_H_
