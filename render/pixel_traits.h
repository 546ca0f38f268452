// What the row kernels need to know about a pixel type: where each channel
// sits, whether colour is premultiplied, whether results are held to 0..1,
// and how stored values map to the normalised 0..1 domain. The scalar and
// the vector kernels both read these, so the four formats differ in this
// file only. Constants only: no code here is compiled per instruction set.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "AE_Effect.h"
#include "render/pixel_list.h"

namespace doreza {

// The vector kernels read 8-bit pixels as one 32-bit word and 16-bit
// pixels as two; channel k sits at bits 8k (or 16k) only on little-endian
// machines, which x86-64 and arm64 both are.
static_assert(std::endian::native == std::endian::little);

template <typename T>
struct PixelTraits;

// Channel positions are indices in memory order (0 = first channel).
template <typename ChannelT, bool kPremultipliedV, int kRedV, int kGreenV,
          int kBlueV, int kAlphaV>
struct PixelLayout {
  using Channel = ChannelT;
  static constexpr bool kPremultiplied = kPremultipliedV;
  // Only the float format can carry values outside 0..1.
  static constexpr bool kFloat = std::is_floating_point_v<Channel>;
  static constexpr int kRed = kRedV;
  static constexpr int kGreen = kGreenV;
  static constexpr int kBlue = kBlueV;
  static constexpr int kAlpha = kAlphaV;
};

template <>
struct PixelTraits<PF_Pixel> : PixelLayout<uint8_t, true, 1, 2, 3, 0> {
  static constexpr const char* kName = "ae8";  // in benchmark and test names
  static constexpr float kFullScale = 255.0f;
  // The single-precision value nearest 1/255, so that 255 maps to exactly 1.
  static constexpr float kNormalise = 1.0f / 255.0f;
};

template <>
struct PixelTraits<PF_Pixel16> : PixelLayout<uint16_t, true, 1, 2, 3, 0> {
  static constexpr const char* kName = "ae16";
  // After Effects' 16-bit full scale is 2^15, not 65535.
  static constexpr float kFullScale = 32768.0f;
  static constexpr float kNormalise = 1.0f / 32768.0f;
};

template <>
struct PixelTraits<PrPixel8> : PixelLayout<uint8_t, false, 2, 1, 0, 3> {
  static constexpr const char* kName = "pr8";
  static constexpr float kFullScale = 255.0f;
  static constexpr float kNormalise = 1.0f / 255.0f;
};

template <>
struct PixelTraits<PrPixelF> : PixelLayout<float, false, 2, 1, 0, 3> {
  static constexpr const char* kName = "pr32f";
  static constexpr float kFullScale = 1.0f;
  static constexpr float kNormalise = 1.0f;
};

template <typename T>
inline constexpr bool kPixelIsFourChannels =
    sizeof(T) == 4 * sizeof(typename PixelTraits<T>::Channel);

#define DOREZA_CHECK_FOUR_CHANNELS(T) static_assert(kPixelIsFourChannels<T>);
DOREZA_FOR_EACH_PIXEL(DOREZA_CHECK_FOUR_CHANNELS)
#undef DOREZA_CHECK_FOUR_CHANNELS
static_assert(PixelTraits<PF_Pixel>::kNormalise * 255.0f == 1.0f);

}  // namespace doreza
