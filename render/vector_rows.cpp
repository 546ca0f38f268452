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
// contraction, and no MulAdd is used), true divisions, the same clamp rule,
// and float-to-integer conversion by truncation after adding 0.5.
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
        softness(hn::Set(DF(), k.softness)) {}
  VF zero, one, half, bg, negBg, blackLevel, softness;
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
    // One 32-bit word per pixel; channel k is byte k.
    const VU w = hn::LoadU(du, reinterpret_cast<const uint32_t*>(p));
    const VU low8 = hn::Set(du, 0xFFu);
    g.ch[0] = hn::ConvertTo(df, hn::BitCast(di, hn::And(w, low8)));
    g.ch[1] = hn::ConvertTo(
        df, hn::BitCast(di, hn::And(hn::ShiftRight<8>(w), low8)));
    g.ch[2] = hn::ConvertTo(
        df, hn::BitCast(di, hn::And(hn::ShiftRight<16>(w), low8)));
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
template <typename T>
HWY_INLINE VU Quantise(VF x, const Consts& l) {
  const VF full = hn::Set(DF(), PixelTraits<T>::kFullScale);
  return hn::BitCast(DU(), TruncateInRange(hn::Add(hn::Mul(x, full), l.half)));
}

// kStream: p is aligned to a whole vector and the float stores bypass the
// cache.
template <typename T, bool kStream = false>
HWY_INLINE void StoreGroup(const Group& g, const Consts& l, unsigned char* p) {
  using Tr = PixelTraits<T>;
  const DU du;
  if constexpr (sizeof(typename Tr::Channel) == 1) {
    // Each quantised lane is at most 255, so shifting and or-ing packs the
    // bytes without any saturating narrowing.
    const VU w = hn::Or(
        hn::Or(Quantise<T>(g.ch[0], l),
               hn::ShiftLeft<8>(Quantise<T>(g.ch[1], l))),
        hn::Or(hn::ShiftLeft<16>(Quantise<T>(g.ch[2], l)),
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

// The lane-wise twin of scalar::TransformPixel. Both outcomes of each
// branch are computed and selected per lane; lanes that take the other
// branch get a divisor of 1, so no lane ever divides by zero.
template <typename T, bool kWhite, bool kSoft, bool kMatting, bool kClip>
HWY_INLINE void Transform(Group& g, const Consts& l) {
  using Tr = PixelTraits<T>;
  VF& r = g.ch[Tr::kRed];
  VF& gr = g.ch[Tr::kGreen];
  VF& b = g.ch[Tr::kBlue];
  VF& alphaOut = g.ch[Tr::kAlpha];

  const VF a = MinOf(MaxOf(alphaOut, l.zero), l.one);
  const VF bgShare = hn::Mul(l.bg, hn::Sub(l.one, a));
  auto composite = [&](VF c) {
    if constexpr (Tr::kPremultiplied) {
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
  if constexpr (kSoft) {
    const VF t =
        MaxOf(hn::Div(hn::Sub(v, l.blackLevel), l.softness), l.zero);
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
      s = hn::Div(hn::Add(kc, hn::Mul(l.negBg, hn::Sub(l.one, alpha))),
                  divisor);
    } else if constexpr (Tr::kPremultiplied) {
      s = hn::IfThenElseZero(alphaPositive, hn::Div(c, alphaDivisor));
    } else {
      s = c;
    }
    if constexpr (Tr::kFloat) {
      if constexpr (kClip) s = MinOf(MaxOf(s, l.zero), l.one);
    } else if constexpr (kMatting) {
      s = MinOf(MaxOf(s, l.zero), l.one);
    } else {
      s = MinOf(s, l.one);
    }
    if constexpr (Tr::kPremultiplied) s = hn::Mul(s, alpha);
    return hn::IfThenElse(visible, s, transparentColour);
  };
  r = colour(r, kr);
  gr = colour(gr, kg);
  b = colour(b, kb);
  alphaOut = hn::IfThenElseZero(visible, alpha);
}

template <typename T, bool kWhite, bool kSoft, bool kMatting, bool kClip>
HWY_NOINLINE void Rows(const PF_LayerDef* src, PF_LayerDef* dst,
                       int firstRow, int endRow, int width,
                       const CallConstants& k) {
  const Consts l(k);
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
        Group g = LoadGroup<T>(in + x * sizeof(T));
        Transform<T, kWhite, kSoft, kMatting, kClip>(g, l);
        StoreGroup<T, decltype(streamTag)::value>(g, l, out + x * sizeof(T));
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
      Group g = LoadGroup<T>(tail);
      Transform<T, kWhite, kSoft, kMatting, kClip>(g, l);
      StoreGroup<T>(g, l, tail);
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
    Rows<T, kSwitches...>(src, dst, firstRow, endRow, width, k);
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
