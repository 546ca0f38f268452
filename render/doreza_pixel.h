// The doreza transform of one pixel, in single precision and in the order
// the effect defines it. This is the definition: the scalar kernel runs it
// as is, and every vector kernel is a lane-wise twin that must store the
// same bits. Include it only from baseline-compiled files (never from code
// built for a particular instruction set), so the linker has one copy.
#pragma once

#include <cstdint>

#include "render/call_constants.h"
#include "render/pixel_traits.h"

namespace doreza::scalar {

// One NaN rule for every clamp, matching x86's max/min instructions so the
// vector twins can use them directly: the second operand wins unless the
// first is strictly greater (smaller). A NaN therefore clamps to the bound.
inline float MaxOf(float x, float lo) { return x > lo ? x : lo; }
inline float MinOf(float x, float hi) { return x < hi ? x : hi; }

struct Rgba {
  float r, g, b, a;
};

template <typename T>
inline float Normalise(typename PixelTraits<T>::Channel c) {
  if constexpr (PixelTraits<T>::kFloat) {
    return c;
  } else {
    return static_cast<float>(c) * PixelTraits<T>::kNormalise;
  }
}

// Nearest stored value, halves going up, held to 0..full scale: adding 0.5
// and truncating (not round-half-even) is what makes every stored value
// survive Normalise followed by Store.
template <typename T>
inline typename PixelTraits<T>::Channel Store(float x) {
  using Tr = PixelTraits<T>;
  if constexpr (Tr::kFloat) {
    return x;
  } else {
    const float held = MinOf(MaxOf(x * Tr::kFullScale, 0.0f), Tr::kFullScale);
    return static_cast<typename Tr::Channel>(
        static_cast<int32_t>(held + 0.5f));
  }
}

template <typename T>
inline Rgba Transparent(const CallConstants& k) {
  // Premultiplied transparency is all zeros; straight keeps the background
  // colour so that un-premultiplying hosts see no dark fringe.
  if constexpr (PixelTraits<T>::kPremultiplied) {
    return Rgba{0.0f, 0.0f, 0.0f, 0.0f};
  } else {
    return Rgba{k.bg, k.bg, k.bg, 0.0f};
  }
}

// kClip matters only to the float format; integer results are always held.
template <typename T, bool kSoft, bool kMatting, bool kClip>
inline Rgba TransformPixel(const Rgba in, const CallConstants& k) {
  using Tr = PixelTraits<T>;
  const float a = MinOf(MaxOf(in.a, 0.0f), 1.0f);
  const float bgShare = k.bg * (1.0f - a);

  // The colour the pixel shows over the background.
  auto composite = [&](float c) {
    if constexpr (Tr::kPremultiplied) {
      return c + bgShare;
    } else {
      return c * a + bgShare;
    }
  };
  const float kr = composite(in.r);
  const float kg = composite(in.g);
  const float kb = composite(in.b);

  auto distance = [&](float kc) { return k.white ? 1.0f - kc : kc; };
  const float v = MaxOf(MaxOf(distance(kr), distance(kg)), distance(kb));

  float alpha;
  if constexpr (kSoft) {
    const float t = MaxOf((v - k.blackLevel) / k.softness, 0.0f);
    if (t > 1.0f) {
      alpha = 1.0f;
    } else if (t <= 0.0f) {
      return Transparent<T>(k);
    } else {
      alpha = t;
    }
  } else {
    if (!(v > k.blackLevel)) return Transparent<T>(k);
    alpha = 1.0f;
  }

  auto colour = [&](float c, float kc) {
    float s;
    if constexpr (kMatting) {
      s = (kc + k.negBg * (1.0f - alpha)) / alpha;
    } else if constexpr (Tr::kPremultiplied) {
      s = a > 0.0f ? c / a : 0.0f;
    } else {
      s = c;
    }
    if constexpr (Tr::kFloat) {
      if constexpr (kClip) s = MinOf(MaxOf(s, 0.0f), 1.0f);
    } else if constexpr (kMatting) {
      s = MinOf(MaxOf(s, 0.0f), 1.0f);
    } else {
      s = MinOf(s, 1.0f);
    }
    if constexpr (Tr::kPremultiplied) {
      return s * alpha;
    } else {
      return s;
    }
  };
  return Rgba{colour(in.r, kr), colour(in.g, kg), colour(in.b, kb), alpha};
}

}  // namespace doreza::scalar
