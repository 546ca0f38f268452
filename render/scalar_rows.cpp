// The scalar row kernel: the one-pixel definition applied pixel by pixel.
// It is the reference the vector kernels are tested against and the path
// taken on a CPU without a supported vector unit.
#include <cstdint>
#include <cstring>

#include "render/doreza_pixel.h"
#include "render/kernel_dispatch.h"

namespace doreza::kernels {
namespace {

template <typename T, bool kSoft, bool kMatting, bool kClip>
void Rows(const PF_LayerDef* src, PF_LayerDef* dst, int firstRow, int endRow,
          int width, const CallConstants& k) {
  using Tr = PixelTraits<T>;
  using Channel = typename Tr::Channel;
  const auto* srcBase = static_cast<const unsigned char*>(
      static_cast<const void*>(src->data));
  auto* dstBase = static_cast<unsigned char*>(static_cast<void*>(dst->data));
  for (int y = firstRow; y < endRow; ++y) {
    const unsigned char* in = srcBase + int64_t{y} * src->rowbytes;
    unsigned char* out = dstBase + int64_t{y} * dst->rowbytes;
    for (int x = 0; x < width; ++x) {
      // Byte copies: hosts (and tests) may hand rows at any address.
      Channel ch[4];
      std::memcpy(ch, in + size_t(x) * sizeof(T), sizeof(T));
      const scalar::Rgba px{scalar::Normalise<T>(ch[Tr::kRed]),
                            scalar::Normalise<T>(ch[Tr::kGreen]),
                            scalar::Normalise<T>(ch[Tr::kBlue]),
                            scalar::Normalise<T>(ch[Tr::kAlpha])};
      const scalar::Rgba res =
          scalar::TransformPixel<T, kSoft, kMatting, kClip>(px, k);
      ch[Tr::kRed] = scalar::Store<T>(res.r);
      ch[Tr::kGreen] = scalar::Store<T>(res.g);
      ch[Tr::kBlue] = scalar::Store<T>(res.b);
      ch[Tr::kAlpha] = scalar::Store<T>(res.a);
      std::memcpy(out + size_t(x) * sizeof(T), ch, sizeof(T));
    }
  }
}

template <typename T, bool kSoft, bool kMatting>
void WithClip(const PF_LayerDef* src, PF_LayerDef* dst, int firstRow,
              int endRow, int width, const CallConstants& k) {
  // Integer formats never consult the HDR switch: one instance serves both.
  if (PixelTraits<T>::kFloat && k.clipHdr) {
    Rows<T, kSoft, kMatting, true>(src, dst, firstRow, endRow, width, k);
  } else {
    Rows<T, kSoft, kMatting, false>(src, dst, firstRow, endRow, width, k);
  }
}

template <typename T, bool kSoft>
void WithMatting(const PF_LayerDef* src, PF_LayerDef* dst, int firstRow,
                 int endRow, int width, const CallConstants& k) {
  if (k.removeMatting) {
    WithClip<T, kSoft, true>(src, dst, firstRow, endRow, width, k);
  } else {
    WithClip<T, kSoft, false>(src, dst, firstRow, endRow, width, k);
  }
}

}  // namespace

template <typename T>
void ScalarRows(const PF_LayerDef* src, PF_LayerDef* dst, int firstRow,
                int endRow, int width, Settings settings) {
  if (firstRow >= endRow || width <= 0) return;
  const CallConstants k = DeriveConstants(settings);
  if (k.softPositive) {
    WithMatting<T, true>(src, dst, firstRow, endRow, width, k);
  } else {
    WithMatting<T, false>(src, dst, firstRow, endRow, width, k);
  }
}

template void ScalarRows<PF_Pixel>(const PF_LayerDef*, PF_LayerDef*, int, int,
                                   int, Settings);
template void ScalarRows<PF_Pixel16>(const PF_LayerDef*, PF_LayerDef*, int,
                                     int, int, Settings);
template void ScalarRows<PrPixel8>(const PF_LayerDef*, PF_LayerDef*, int, int,
                                   int, Settings);
template void ScalarRows<PrPixelF>(const PF_LayerDef*, PF_LayerDef*, int, int,
                                   int, Settings);

}  // namespace doreza::kernels
