// Routes: how one kernel call evaluates its pixels. The settings a row
// loop must not branch on become template arguments, and the vector
// kernels also fix which form of the transform they try first (the map in
// transform-inl.h says what each form is and which test guards it).
//
// kRoutes<T> is the list of routes that some settings select for T, and
// every Rows instantiation, scalar and vector, follows from it: a route no
// call can take is not compiled. Constants only, no instruction-set code.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "render/call_constants.h"
#include "render/pixel_traits.h"

namespace doreza::kernels {

enum class Path : uint8_t {
  kExact,     // the definition's operations, true divisions
  kTryFast,   // the reciprocal twin first, proven vector by vector
  kUnitRamp,  // exact, for a black level of +0 and a softness of exactly 1
  // premultiplied integer formats on black with matting and the unit
  // ramp (After Effects' defaults): integer operations only
  kBrightestAsAlpha,
};

struct Route {
  bool white;
  bool soft;  // softness > 0: the ramp; otherwise the hard threshold
  bool matting;
  bool clip;  // only the float format consults the HDR switch
  Path path;

  friend constexpr bool operator==(const Route&, const Route&) = default;
};

// The reciprocal twin pays off only where premultiplied matting lets its
// first try skip the colour quotient altogether. Straight matted colour is
// a ratio of two rounded products that often sits exactly on a rounding
// boundary of the store, where each quotient would need a proof costing
// more than a true division.
template <typename T>
constexpr bool CanRun(const Route& r) {
  using Tr = PixelTraits<T>;
  if (r.clip && !Tr::kFloat) return false;
  switch (r.path) {
    case Path::kExact:
      return true;
    case Path::kTryFast:
      return !Tr::kFloat && Tr::kPremultiplied && r.soft && r.matting;
    case Path::kUnitRamp:
      return !Tr::kPremultiplied && r.soft;
    case Path::kBrightestAsAlpha:
      return !Tr::kFloat && Tr::kPremultiplied && !r.white && r.soft &&
             r.matting;
  }
  return false;
}

// Settings under which the twin's proof holds (reciprocal_twin-inl.h,
// "Visibility"): a softness in 2^-100..1 and a black level of 0 or at
// least 2^-60 in magnitude. Other calls take the exact path.
inline bool ReciprocalTwinApplies(const CallConstants& k) {
  const bool softOk = !k.softPositive ||
                      (k.softness <= 1.0f && k.softness >= 0x1p-100f);
  const float level = k.blackLevel < 0.0f ? -k.blackLevel : k.blackLevel;
  const bool levelOk = k.blackLevel == 0.0f || level >= 0x1p-60f;
  return softOk && levelOk;
}

// Black level +0 (not -0, whose difference from a +0 brightness is +0 all
// the same, but kept out for plainness) and softness exactly 1.
inline bool IsUnitRamp(const CallConstants& k) {
  return k.softPositive && k.softness == 1.0f && k.blackLevel == 0.0f &&
         !std::signbit(k.blackLevel);
}

// The route a vector kernel takes for these settings: the first of the
// closed form, the reciprocal twin, the unit ramp and the exact path that T
// can run and the settings allow.
template <typename T>
Route RouteFor(const CallConstants& k) {
  Route r{k.white, k.softPositive, k.removeMatting,
          PixelTraits<T>::kFloat && k.clipHdr, Path::kBrightestAsAlpha};
  if (CanRun<T>(r) && IsUnitRamp(k)) return r;
  r.path = Path::kTryFast;
  if (CanRun<T>(r) && ReciprocalTwinApplies(k)) return r;
  r.path = Path::kUnitRamp;
  if (CanRun<T>(r) && IsUnitRamp(k)) return r;
  r.path = Path::kExact;
  return r;
}

// The scalar kernel has one form and reads the background at run time:
// its routes are the vector ones without path or background.
constexpr Route ScalarRoute(Route r) {
  return Route{false, r.soft, r.matting, r.clip, Path::kExact};
}

namespace detail {

// Every route, runnable or not, for the filters below.
constexpr size_t kAnyRoutes = 2 * 2 * 2 * 2 * 4;
constexpr Route AnyRoute(size_t i) {
  return Route{(i & 1) != 0, (i & 2) != 0, (i & 4) != 0, (i & 8) != 0,
               static_cast<Path>(i / 16)};
}

template <typename T, bool kScalar>
constexpr bool Listed(size_t i) {
  if (!CanRun<T>(AnyRoute(i))) return false;
  if (!kScalar) return true;
  // The first runnable route with the same scalar route stands for it.
  const Route mine = ScalarRoute(AnyRoute(i));
  for (size_t j = 0; j < i; ++j) {
    if (CanRun<T>(AnyRoute(j)) && ScalarRoute(AnyRoute(j)) == mine) {
      return false;
    }
  }
  return true;
}

template <typename T, bool kScalar>
constexpr auto ListRoutes() {
  constexpr size_t count = [] {
    size_t n = 0;
    for (size_t i = 0; i < kAnyRoutes; ++i) n += Listed<T, kScalar>(i);
    return n;
  }();
  std::array<Route, count> list{};
  size_t n = 0;
  for (size_t i = 0; i < kAnyRoutes; ++i) {
    if (Listed<T, kScalar>(i)) {
      list[n++] = kScalar ? ScalarRoute(AnyRoute(i)) : AnyRoute(i);
    }
  }
  return list;
}

}  // namespace detail

// The routes of the vector kernels, and of the scalar kernel.
template <typename T>
inline constexpr auto kRoutes = detail::ListRoutes<T, false>();
template <typename T>
inline constexpr auto kScalarRoutes = detail::ListRoutes<T, true>();

// Calls run.template operator()<kList[i]>() for the listed route equal to
// `route`; nothing when none is (RouteFor returns only listed routes).
template <const auto& kList, typename Run>
void RunRoute(const Route& route, Run&& run) {
  [&]<size_t... kI>(std::index_sequence<kI...>) {
    (void)((route == kList[kI] &&
            (run.template operator()<kList[kI]>(), true)) ||
           ...);
  }(std::make_index_sequence<kList.size()>());
}

}  // namespace doreza::kernels
