// Images with guard bytes and awkward layouts, pixel builders by channel
// name, and the list of kernels this machine can run.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "AE_Effect.h"
#include "render/kernel_dispatch.h"
#include "render/pixel_list.h"
#include "render/pixel_traits.h"
#include "render/render_rows.h"
#include "render/settings.h"

namespace doreza::test {

// Typed test suites run over the render's own list of pixel types.
using AllPixelTypes = PixelTypes::As<::testing::Types>;

namespace detail {
template <typename T>
using IfInteger = std::conditional_t<PixelTraits<T>::kFloat, std::tuple<>,
                                     std::tuple<T>>;
template <typename... T>
auto IntegerTuple(TypeList<T...>)
    -> decltype(std::tuple_cat(std::declval<IfInteger<T>>()...));
template <typename Tuple>
struct AsTestTypes;
template <typename... T>
struct AsTestTypes<std::tuple<T...>> {
  using type = ::testing::Types<T...>;
};
}  // namespace detail

// The formats whose results are always held to 0..full scale.
using IntegerPixelTypes = detail::AsTestTypes<decltype(detail::IntegerTuple(
    PixelTypes{}))>::type;

// Channels given as stored values, by name, whatever the memory order.
template <typename T>
T Px(double r, double g, double b, double a) {
  using C = std::remove_reference_t<decltype(T{}.red)>;
  T p{};
  p.red = static_cast<C>(r);
  p.green = static_cast<C>(g);
  p.blue = static_cast<C>(b);
  p.alpha = static_cast<C>(a);
  return p;
}

template <typename T>
std::string Describe(const T& p) {
  return "(r " + std::to_string(+p.red) + ", g " + std::to_string(+p.green) +
         ", b " + std::to_string(+p.blue) + ", a " + std::to_string(+p.alpha) +
         ")";
}

// Same stored value; for float channels two NaNs also agree.
template <typename C>
bool SameChannel(C x, C y) {
  if constexpr (std::is_floating_point_v<C>) {
    if (std::isnan(x) && std::isnan(y)) return true;
    uint32_t bx, by;
    std::memcpy(&bx, &x, 4);
    std::memcpy(&by, &y, 4);
    return bx == by;
  } else {
    return x == y;
  }
}

template <typename T>
bool SamePixel(const T& x, const T& y) {
  return SameChannel(x.red, y.red) && SameChannel(x.green, y.green) &&
         SameChannel(x.blue, y.blue) && SameChannel(x.alpha, y.alpha);
}

inline Settings MakeSettings(bool white, float blackLevel, float softness,
                             bool removeMatting, bool clipHdr) {
  Settings s;
  s.whiteBackground = white;
  s.blackLevel = blackLevel;
  s.softness = softness;
  s.removeMatting = removeMatting;
  s.clipHdr = clipHdr;
  return s;
}

inline std::string Describe(const Settings& s) {
  return std::string(s.whiteBackground ? "white" : "black") + " level " +
         std::to_string(s.blackLevel) + " softness " +
         std::to_string(s.softness) + (s.removeMatting ? " matting" : "") +
         (s.clipHdr ? " clip" : "");
}

enum class Layout {
  kPacked,         // rowbytes = width * pixel size
  kPadded,         // odd padding, so later rows start unaligned
  kBottomUp,       // negative rowbytes: row 0 is last in memory
  kOffsetByOne,    // data one byte past an aligned address, padded rows
};
inline constexpr Layout kLayouts[] = {Layout::kPacked, Layout::kPadded,
                                      Layout::kBottomUp, Layout::kOffsetByOne};

// A PF_LayerDef over a buffer with guard bytes on every side and in the row
// padding, all preset to a pattern a kernel has no reason to write.
template <typename T>
class Image {
 public:
  static constexpr unsigned char kGuard = 0xA5;
  static constexpr size_t kMargin = 64;

  Image(int width, int height, Layout layout)
      : width_(width), height_(height) {
    const int64_t packed = int64_t{width} * int64_t{sizeof(T)};
    int64_t stride = packed;
    size_t offset = 0;
    switch (layout) {
      case Layout::kPacked:
        break;
      case Layout::kPadded:
        stride = packed + 13;
        break;
      case Layout::kBottomUp:
        stride = -(packed + 8);
        break;
      case Layout::kOffsetByOne:
        stride = packed + 7;
        offset = 1;
        break;
    }
    const int64_t span = std::abs(stride) * height;
    bytes_.assign(size_t(span) + 3 * kMargin + offset, kGuard);
    // Row 0 of a top-down image starts on a 64-byte boundary (plus the
    // layout's offset), as hosts allocate them.
    const size_t misalign =
        reinterpret_cast<uintptr_t>(bytes_.data() + kMargin) % kMargin;
    origin_ = kMargin + (misalign ? kMargin - misalign : 0) + offset +
              (stride < 0 ? size_t(std::abs(stride) * (height - 1)) : 0);
    def_ = PF_LayerDef{};
    def_.rowbytes = static_cast<A_long>(stride);
    def_.width = width;
    def_.height = height;
    Rebind();
  }

  Image(const Image& other)
      : width_(other.width_),
        height_(other.height_),
        bytes_(other.bytes_),
        origin_(other.origin_),
        def_(other.def_) {
    Rebind();
  }
  Image& operator=(const Image&) = delete;

  PF_LayerDef* def() { return &def_; }
  const std::vector<unsigned char>& bytes() const { return bytes_; }
  int width() const { return width_; }
  int height() const { return height_; }

  T Get(int x, int y) const {
    T p;
    std::memcpy(&p, bytes_.data() + Offset(x, y), sizeof(T));
    return p;
  }
  void Set(int x, int y, const T& p) {
    std::memcpy(bytes_.data() + Offset(x, y), &p, sizeof(T));
  }

  // Whether every byte outside pixels [0, width) of rows [firstRow, endRow)
  // still equals `before`: guards, padding and rows outside the band.
  bool UnchangedOutside(const std::vector<unsigned char>& before,
                        int firstRow, int endRow, int width) const {
    std::vector<bool> inside(bytes_.size(), false);
    for (int y = firstRow; y < endRow; ++y) {
      for (size_t i = 0; i < size_t(width) * sizeof(T); ++i) {
        inside[Offset(0, y) + i] = true;
      }
    }
    for (size_t i = 0; i < bytes_.size(); ++i) {
      if (!inside[i] && bytes_[i] != before[i]) return false;
    }
    return true;
  }

 private:
  size_t Offset(int x, int y) const {
    return size_t(int64_t(origin_) + int64_t{y} * def_.rowbytes +
                  int64_t{x} * int64_t{sizeof(T)});
  }
  void Rebind() {
    def_.data = reinterpret_cast<PF_PixelPtr>(bytes_.data() + origin_);
  }

  int width_;
  int height_;
  std::vector<unsigned char> bytes_;
  size_t origin_ = 0;
  PF_LayerDef def_;
};

template <typename T>
struct NamedKernel {
  std::string name;
  kernels::RowsFn<T> rows;
};

// The scalar definition, each vector kernel the CPU can run, and the
// public entry point.
template <typename T>
std::vector<NamedKernel<T>> RunnableKernels() {
  std::vector<NamedKernel<T>> list{
      {"scalar", kernels::RowsFor<T>(kernels::Isa::kScalar)}};
  for (kernels::Isa isa : kernels::CompiledVectorIsas()) {
    if (kernels::CpuSupports(isa)) {
      list.push_back({kernels::IsaName(isa), kernels::RowsFor<T>(isa)});
    }
  }
  list.push_back({"RenderRows", &RenderRows<T>});
  return list;
}

// Only the vector kernels the CPU can run.
template <typename T>
std::vector<NamedKernel<T>> RunnableVectorKernels() {
  std::vector<NamedKernel<T>> list;
  for (kernels::Isa isa : kernels::CompiledVectorIsas()) {
    if (kernels::CpuSupports(isa)) {
      list.push_back({kernels::IsaName(isa), kernels::RowsFor<T>(isa)});
    }
  }
  return list;
}

}  // namespace doreza::test
