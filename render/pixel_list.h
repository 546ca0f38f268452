// The one list of pixel types RenderRows serves. Every explicit
// instantiation in render/, and every per-type case of the benchmarks and
// tests, follows from it: a new format is one line here plus its
// PixelTraits.
#pragma once

#include "AE_Effect.h"
#include "render/premiere_pixels.h"

// X(T) for each pixel type, After Effects' first.
#define DOREZA_FOR_EACH_PIXEL(X) \
  X(PF_Pixel)                    \
  X(PF_Pixel16)                  \
  X(doreza::PrPixel8)            \
  X(doreza::PrPixelF)

namespace doreza {

template <typename... T>
struct TypeList {
  // The same types as the arguments of another template, such as
  // ::testing::Types.
  template <template <typename...> class To>
  using As = To<T...>;
};

namespace detail {
template <typename Ignored, typename... T>
struct TailOf {
  using type = TypeList<T...>;
};
}  // namespace detail

#define DOREZA_PIXEL_LIST_ITEM(T) , T
using PixelTypes =
    detail::TailOf<void DOREZA_FOR_EACH_PIXEL(DOREZA_PIXEL_LIST_ITEM)>::type;
#undef DOREZA_PIXEL_LIST_ITEM

// Calls visit.template operator()<T>() for each pixel type, in list order.
template <typename Visit, typename... T>
void ForEachType(TypeList<T...>, Visit&& visit) {
  (visit.template operator()<T>(), ...);
}

}  // namespace doreza
