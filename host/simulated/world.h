// Image worlds as the hosts hand them to an effect: a PF_LayerDef over pixel
// memory the host owns, in one of the four formats the effect renders, with
// optional row padding and bottom-up row order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "AE_Effect.h"
#include "PrSDKPixelFormat.h"

namespace host {

enum class PixelFormat {
  Ae8,    // After Effects ARGB, 8 bits, premultiplied
  Ae16,   // After Effects ARGB, 16 bits (full scale 32768), premultiplied
  Pr8,    // Premiere Pro BGRA, 8 bits, straight
  Pr32f,  // Premiere Pro BGRA, 32-bit float, straight
};

// What a host and a file converter need to know of each format, in one row
// a format.
struct PixelFormatFacts {
  size_t pixelBytes;
  uint32_t fullScale;    // an integer sample's white, 0 for float samples
  int bits;              // bits a sample holds, as the user is told
  bool premiere;         // Premiere Pro's (straight), else After Effects'
                         // (premultiplied)
  PrPixelFormat fourCC;  // 'bgra' or 'BGra', PrPixelFormat_Invalid for AE
  const char* pathName;  // "After Effects 8-bit", ...
};
const PixelFormatFacts& FactsOf(PixelFormat format);

inline size_t PixelBytes(PixelFormat format) {
  return FactsOf(format).pixelBytes;
}
inline bool IsPremiereFormat(PixelFormat format) {
  return FactsOf(format).premiere;
}
inline PrPixelFormat PremiereFourCC(PixelFormat format) {
  return FactsOf(format).fourCC;
}

struct WorldLayout {
  int rowPadding = 0;     // extra bytes at the end of every row
  bool bottomUp = false;  // rows stored last-first: negative rowbytes
};

// Pixels start undefined, as a host's fresh world does: a frame is written
// in full before it is read, and clearing gigabytes first costs as much as
// the write.
class World {
 public:
  World(PixelFormat format, int width, int height, WorldLayout layout = {});
  // Movable: the pixel memory stays where it is, so def() stays valid.
  World(World&& other) noexcept;
  World& operator=(World&& other) noexcept;
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  PF_LayerDef& def() { return def_; }
  const PF_LayerDef& def() const { return def_; }
  PixelFormat format() const { return format_; }
  int width() const { return def_.width; }
  int height() const { return def_.height; }

  // What GetPixelFormat reports for this world in Premiere Pro; the format's
  // own FourCC unless a test asks for another.
  PrPixelFormat reportedFormat() const { return reported_; }
  void ReportAs(PrPixelFormat format) { reported_ = format; }

  std::byte* Pixel(int x, int y);
  const std::byte* Pixel(int x, int y) const;
  template <typename T>
  T& At(int x, int y) {
    return *reinterpret_cast<T*>(Pixel(x, y));
  }
  template <typename T>
  const T& At(int x, int y) const {
    return *reinterpret_cast<const T*>(Pixel(x, y));
  }

  // Every byte the world owns, padding included.
  std::span<std::byte> storage() { return {storage_.get(), size_}; }
  std::span<const std::byte> storage() const { return {storage_.get(), size_}; }

 private:
  PixelFormat format_;
  PrPixelFormat reported_;
  std::unique_ptr<std::byte[]> storage_;
  size_t size_ = 0;
  PF_LayerDef def_{};
};

}  // namespace host
