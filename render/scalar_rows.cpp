// The scalar row kernel: the one-pixel definition applied pixel by pixel.
// It is the reference the vector kernels are tested against and the path
// taken on a CPU without a supported vector unit.
#include <cstdint>
#include <cstring>

#include "render/doreza_pixel.h"
#include "render/kernel_dispatch.h"
#include "render/routes.h"

namespace doreza::kernels {
namespace {

template <typename T, Route kRoute>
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
          scalar::TransformPixel<T, kRoute.soft, kRoute.matting, kRoute.clip>(
              px, k);
      ch[Tr::kRed] = scalar::Store<T>(res.r);
      ch[Tr::kGreen] = scalar::Store<T>(res.g);
      ch[Tr::kBlue] = scalar::Store<T>(res.b);
      ch[Tr::kAlpha] = scalar::Store<T>(res.a);
      std::memcpy(out + size_t(x) * sizeof(T), ch, sizeof(T));
    }
  }
}

}  // namespace

template <typename T>
void ScalarRows(const PF_LayerDef* src, PF_LayerDef* dst, int firstRow,
                int endRow, int width, Settings settings) {
  if (firstRow >= endRow || width <= 0) return;
  const CallConstants k = DeriveConstants(settings);
  RunRoute<kScalarRoutes<T>>(ScalarRoute(RouteFor<T>(k)),
                             [&]<Route kRoute>() {
                               Rows<T, kRoute>(src, dst, firstRow, endRow,
                                               width, k);
                             });
}

#define DOREZA_INSTANTIATE_SCALAR_ROWS(T)                                   \
  template void ScalarRows<T>(const PF_LayerDef*, PF_LayerDef*, int, int, \
                              int, Settings);
DOREZA_FOR_EACH_PIXEL(DOREZA_INSTANTIATE_SCALAR_ROWS)

}  // namespace doreza::kernels
