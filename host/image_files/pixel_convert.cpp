/*
 * Converts pixels between image files and host worlds, and words what each direction loses. A
 * general path loads a pixel into a common RGBA form, changes its alpha convention and range in
 * Convert, and stores it; float files to and from Premiere Pro's float world take shorter loops
 * that must give the same results. Both run over bands of rows on several threads. Output can be
 * converted at once into an image or, through a callback that owns the world, a few rows at a time
 * while the file is written.
 */
#include "host/image_files/pixel_convert.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <thread>
#include <type_traits>

#include "effect/render_bands.h"
#include "render/premiere_pixels.h"

namespace host {
namespace {

// Four samples (red, green, blue, alpha) in one numeric range: integers
// 0..max, or floats when max is 0.
struct Rgba {
  // Also says which array counts: i when max is above 0, f when it is 0. The other array stays at
  // zero and means nothing.
  uint32_t max = 0;
  std::array<uint32_t, 4> i{};
  std::array<float, 4> f{};
};

// How finely a range resolves values; conventions are changed in the finer
// of the two ranges involved.
int Fineness(uint32_t max) { return max == 0 ? 1 << 30 : static_cast<int>(max); }

// Clips to 0..1 and rounds to nearest by adding a half before the cast cuts the fraction: 0.5 with
// max 255 is 127.5 + 0.5, so 128. The test for 1 comes before the cast, so large values and
// infinity never reach it.
uint32_t Quantise(float x, uint32_t max) {
  if (!(x > 0.0f)) return 0;  // NaN too
  if (x >= 1.0f) return max;
  return static_cast<uint32_t>(x * static_cast<float>(max) + 0.5f);
}

// Integer ranges convert by rounding to nearest in integer arithmetic: 16-bit
// files become After Effects' 0..32768 as (v * 32768 + 32767) / 65535 and
// come back as (v * 65535 + 16384) / 32768.
Rgba ToRange(const Rgba& p, uint32_t max) {
  // Equal ranges return the pixel untouched, so floats outside 0..1 pass from float to float
  // without clipping.
  if (p.max == max) return p;
  Rgba out;
  out.max = max;
  for (int c = 0; c < 4; ++c) {
    if (p.max == 0) {
      out.i[c] = Quantise(p.f[c], max);
    } else if (max == 0) {
      out.f[c] = static_cast<float>(p.i[c]) / static_cast<float>(p.max);
    } else {
      // A sample above its own range counts as full scale: 40000 in a 0..32768 world is taken as
      // 32768. The 64-bit type keeps the product from wrapping. From 8 bits to 32768, 128 becomes
      // (128 * 32768 + 127) / 255 = 16448.
      const uint64_t v = std::min(p.i[c], p.max);
      out.i[c] = static_cast<uint32_t>((v * max + p.max / 2) / p.max);
    }
  }
  return out;
}

// Multiplies colour by alpha as a fraction of full scale and leaves alpha alone. In integers,
// colour 200 with alpha 128 of 255 gives (25600 + 127) / 255 = 100.
void Premultiply(Rgba& p) {
  for (int c = 0; c < 3; ++c) {
    if (p.max == 0) {
      p.f[c] *= p.f[3];
    } else {
      const uint64_t v = static_cast<uint64_t>(p.i[c]) * p.i[3];
      p.i[c] = static_cast<uint32_t>((v + p.max / 2) / p.max);
    }
  }
}

// Colour with no alpha has no straight value; it becomes 0.
void Unpremultiply(Rgba& p) {
  for (int c = 0; c < 3; ++c) {
    if (p.max == 0) {
      p.f[c] = p.f[3] == 0.0f ? 0.0f : p.f[c] / p.f[3];
    } else if (p.i[3] == 0) {
      p.i[c] = 0;
    } else {
      // Rounds by adding half of the divisor, here alpha. Colour above alpha has a straight value
      // beyond full scale and is capped: 200 over alpha 100 gives 510, stored as 255. The float
      // branch has no cap, so 0.5 over 0.25 stays 2.0.
      const uint64_t v = static_cast<uint64_t>(p.i[c]) * p.max + p.i[3] / 2;
      p.i[c] = static_cast<uint32_t>(
          std::min<uint64_t>(v / p.i[3], p.max));
    }
  }
}

// From one range and convention to another; the convention changes in the
// finer of the two ranges so that no precision is lost before it.
Rgba Convert(const Rgba& p, Alpha from, uint32_t max, Alpha to) {
  // Opaque on either side means there is no alpha to multiply or divide by, so only the range
  // changes.
  if (from == Alpha::Opaque || to == Alpha::Opaque || from == to) {
    return ToRange(p, max);
  }
  // For straight 8-bit colour 10 with alpha 100 going to a premultiplied 0..32768 world, widening
  // first gives 1285 and 12850, then 504, the nearest value to the exact product. Multiplying at 8
  // bits would give 4, which widens to 514.
  const uint32_t work = Fineness(p.max) >= Fineness(max) ? p.max : max;
  Rgba q = ToRange(p, work);
  if (to == Alpha::Premultiplied) {
    Premultiply(q);
  } else {
    Unpremultiply(q);
  }
  return ToRange(q, max);
}

uint32_t WorldMax(PixelFormat format) { return FactsOf(format).fullScale; }

Alpha WorldAlpha(PixelFormat format) {
  return IsPremiereFormat(format) ? Alpha::Straight : Alpha::Premultiplied;
}

Rgba LoadWorld(const World& world, int x, int y) {
  Rgba p;
  // This must be 0 for the float format, as it tells Convert which of the two arrays the case
  // below has filled.
  p.max = WorldMax(world.format());
  switch (world.format()) {
    case PixelFormat::Ae8: {
      const auto& px = world.At<PF_Pixel>(x, y);
      p.i = {px.red, px.green, px.blue, px.alpha};
      break;
    }
    case PixelFormat::Ae16: {
      const auto& px = world.At<PF_Pixel16>(x, y);
      p.i = {px.red, px.green, px.blue, px.alpha};
      break;
    }
    case PixelFormat::Pr8: {
      const auto& px = world.At<doreza::PrPixel8>(x, y);
      p.i = {px.red, px.green, px.blue, px.alpha};
      break;
    }
    case PixelFormat::Pr32f: {
      const auto& px = world.At<doreza::PrPixelF>(x, y);
      p.f = {px.red, px.green, px.blue, px.alpha};
      break;
    }
  }
  return p;
}

// Expects p already in the world's own range: the casts only drop high bits, so 256 would be
// stored as 0 in an 8-bit world. The braces follow each struct's member order, alpha first for
// After Effects and blue first for Premiere Pro, so they must not be reordered to match Rgba.
void StoreWorld(World& world, int x, int y, const Rgba& p) {
  const auto u8 = [](uint32_t v) { return static_cast<uint8_t>(v); };
  const auto u16 = [](uint32_t v) { return static_cast<uint16_t>(v); };
  switch (world.format()) {
    case PixelFormat::Ae8:
      world.At<PF_Pixel>(x, y) = {u8(p.i[3]), u8(p.i[0]), u8(p.i[1]),
                                  u8(p.i[2])};
      break;
    case PixelFormat::Ae16:
      world.At<PF_Pixel16>(x, y) = {u16(p.i[3]), u16(p.i[0]), u16(p.i[1]),
                                    u16(p.i[2])};
      break;
    case PixelFormat::Pr8:
      world.At<doreza::PrPixel8>(x, y) = {u8(p.i[2]), u8(p.i[1]), u8(p.i[0]),
                                          u8(p.i[3])};
      break;
    case PixelFormat::Pr32f:
      world.At<doreza::PrPixelF>(x, y) = {p.f[2], p.f[1], p.f[0], p.f[3]};
      break;
  }
}

const char* SamplesName(Samples samples) {
  switch (samples) {
    case Samples::U8:
      return "8-bit";
    case Samples::U16:
      return "16-bit";
    case Samples::Half:
      return "half";
    case Samples::Float:
      return "float";
  }
  return "?";
}

// Storage width, used to compare precision. Half counts as 16 like U16, so callers test for float
// samples separately.
int SampleBits(Samples samples) {
  switch (samples) {
    case Samples::U8:
      return 8;
    case Samples::U16:
      return 16;
    case Samples::Half:
      return 16;
    case Samples::Float:
      return 32;
  }
  return 32;
}

// Rows split into bands over threads as the effect's render splits a frame.
template <typename Fn>
void ForRowBands(int width, int height, const Fn& rows) {
  // The callback gets a first row and an end row, counted from 0. Bands may run at the same time,
  // so a callback must write only to its own rows.
  doreza::RunBands(height,
                   doreza::RenderThreadCount(
                       width, height, std::thread::hardware_concurrency()),
                   rows);
}

}  // namespace

// Works from the image before conversion. The flags come from the formats alone; the two counts
// need a pass over the pixels.
Losses FindLosses(const Image& image, PixelFormat format) {
  Losses losses;
  const bool worldFloat = FactsOf(format).fullScale == 0;
  if (!worldFloat) {
    losses.fewerBits =
        image.IsFloat() || SampleBits(image.samples) > FactsOf(format).bits;
  }
  // Premultiplied files can hold colour at alpha 0, such as a glow that adds light without
  // covering. Dividing by that alpha sets it to 0.
  const bool hiddenLost = image.alpha == Alpha::Premultiplied &&
                          WorldAlpha(format) == Alpha::Straight;
  if (image.file != nullptr) {
    const OIIO::TypeDesc stored = image.file->spec.format;
    // The size is in bytes, so this catches doubles and 64-bit integers. It asks the file's own
    // type, since image.samples already says float for them.
    losses.wideSamples = stored.size() > 4 && stored.basetype != OIIO::TypeDesc::STRING;
  }
  // A float world clips nothing, so when no colour can be hidden either, the pass over the pixels
  // is skipped.
  if (worldFloat && !hiddenLost) return losses;
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  for (size_t p = 0; p < pixels; ++p) {
    if (image.IsFloat()) {
      const float* f = &image.floats[p * 4];
      if (!worldFloat) {
        for (int c = 0; c < 4; ++c) {
          // Counts samples, not pixels, so one pixel can add up to four. The negated test counts
          // NaN as well, for which both comparisons are false.
          losses.outOfRange += !(f[c] >= 0.0f && f[c] <= 1.0f);
        }
      }
      if (hiddenLost && !(f[3] > 0.0f)) {
        losses.hiddenColour += f[0] != 0.0f || f[1] != 0.0f || f[2] != 0.0f;
      }
    } else if (hiddenLost) {
      const uint16_t* i = &image.ints[p * 4];
      losses.hiddenColour += i[3] == 0 && (i[0] | i[1] | i[2]) != 0;
    }
  }
  return losses;
}

std::string DescribeLosses(const Losses& losses, const Image& image,
                           PixelFormat format) {
  std::string text;
  // Puts the separator before each clause except the first, so the order of the tests below is the
  // order the user reads.
  const auto add = [&text](const std::string& clause) {
    text += text.empty() ? "" : "; ";
    text += clause;
  };
  const std::string path =
      std::string("the ") + FactsOf(format).pathName + " path";
  if (losses.wideSamples) add("64-bit samples are read as 32-bit float");
  if (losses.fewerBits) {
    add(path + " rounds " + SamplesName(image.samples) + " samples to " +
        std::to_string(FactsOf(format).bits) + " bits");
  }
  if (losses.outOfRange > 0) {
    add(std::to_string(losses.outOfRange) +
        " samples outside 0..1 are clipped");
  }
  if (losses.hiddenColour > 0) {
    add(std::to_string(losses.hiddenColour) +
        " pixels with alpha 0 carry colour a straight path cannot hold");
  }
  return text;
}

std::string DescribeOutputLosses(const World& world, Samples inputSamples,
                                 const OutputType& type) {
  const PixelFormat format = world.format();
  const bool worldFloat = format == PixelFormat::Pr32f;
  const int worldBits =
      worldFloat ? 32 : format == PixelFormat::Ae16 ? 16 : 8;
  const int outBits = SampleBits(type.samples);
  const bool outFloat =
      type.samples == Samples::Half || type.samples == Samples::Float;
  const bool inputFloat =
      inputSamples == Samples::Half || inputSamples == Samples::Float;
  std::string text;
  // Reports only what this file type takes away. A 16-bit input through the 16-bit world into an
  // 8-bit file is named, as 8 is below both. An 8-bit input is not, having had no more to lose,
  // nor is a 16-bit input through an 8-bit world, whose loss FindLosses reports.
  if (!outFloat && ((worldFloat && inputFloat) ||
                    (outBits < worldBits && outBits < SampleBits(inputSamples)))) {
    text = std::string("a ") + type.extension + " file holds " +
           SamplesName(type.samples) +
           (inputFloat ? " integers, not the float samples rendered"
                       : std::string(" samples, fewer bits than the ") +
                             SamplesName(inputSamples) + " ones rendered");
  }
  // Only the float world can carry values outside 0..1 this far, so the integer worlds need no
  // pass.
  if (worldFloat && !outFloat) {
    size_t clipped = 0;
    for (int y = 0; y < world.height(); ++y) {
      const auto* row = &world.At<doreza::PrPixelF>(0, y);
      for (int x = 0; x < world.width(); ++x) {
        const doreza::PrPixelF& p = row[x];
        for (const float v : {p.red, p.green, p.blue, p.alpha}) {
          clipped += !(v >= 0.0f && v <= 1.0f);
        }
      }
    }
    if (clipped > 0) {
      text += text.empty() ? "" : "; ";
      text += std::to_string(clipped) + " samples outside 0..1 are clipped to "
              "the " + type.extension + " file's range";
    }
  }
  return text;
}

namespace {

// Float files and Premiere Pro's float world, the path every half and float
// file takes: the same arithmetic as Convert, without its per-sample
// dispatch, so that a large frame converts at memory speed.
void FloatImageToWorld(const Image& image, World& world, int width,
                       int height) {
  // The target world is straight, so only premultiplied input is divided; opaque and straight
  // samples are copied.
  const bool divide = image.alpha == Alpha::Premultiplied;
  ForRowBands(width, height, [&](int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; ++y) {
      // Steps by the image's full width, not by the clipped width, which may be smaller.
      const float* in = &image.floats[static_cast<size_t>(y) * image.width * 4];
      auto* out = &world.At<doreza::PrPixelF>(0, y);
      for (int x = 0; x < width; ++x, in += 4) {
        float r = in[0], g = in[1], b = in[2];
        const float a = in[3];
        if (divide) {
          r = a == 0.0f ? 0.0f : r / a;
          g = a == 0.0f ? 0.0f : g / a;
          b = a == 0.0f ? 0.0f : b / a;
        }
        out[x] = {b, g, r, a};
      }
    }
  });
}

// Rows [firstRow, endRow) of `world` as RGBA in the range 0..max (floats
// when max is 0) and `alpha`, stored as T, each pixel `stride` samples
// after the last.
template <typename T>
void StoreRows(const World& world, int firstRow, int endRow, uint32_t max,
               Alpha alpha, T* out, size_t stride) {
  const int width = world.width();
  // Rows are packed without padding, and `out` stands at firstRow, not at row 0 of the world. With
  // width 100 and stride 4, row firstRow + 2 starts 800 samples in.
  const size_t rowSamples = static_cast<size_t>(width) * stride;
  const Alpha worldAlpha = WorldAlpha(world.format());
  // Bands count from 0 within the requested rows, so firstRow is added to reach the world's row
  // and taken off again for the output.
  ForRowBands(width, endRow - firstRow, [&](int begin, int end) {
    for (int y = firstRow + begin; y < firstRow + end; ++y) {
      T* row = out + static_cast<size_t>(y - firstRow) * rowSamples;
      // Decided at compile time, as float samples must not be written through an integer T.
      if constexpr (std::is_same_v<T, float>) {
        // Every half and float file from Premiere Pro's float world: the
        // same arithmetic as Convert without its per-sample dispatch, so
        // that a large frame converts at memory speed.
        if (world.format() == PixelFormat::Pr32f) {
          const bool multiply = alpha == Alpha::Premultiplied;
          const auto* in = &world.At<doreza::PrPixelF>(0, y);
          for (int x = 0; x < width; ++x, row += stride) {
            const doreza::PrPixelF p = in[x];
            row[0] = multiply ? p.red * p.alpha : p.red;
            row[1] = multiply ? p.green * p.alpha : p.green;
            row[2] = multiply ? p.blue * p.alpha : p.blue;
            row[3] = p.alpha;
          }
          continue;
        }
      }
      for (int x = 0; x < width; ++x, row += stride) {
        const Rgba p = Convert(LoadWorld(world, x, y), worldAlpha, max, alpha);
        // Writes four samples per pixel whatever the stride; with a larger stride the samples
        // between pixels are left as they were.
        for (int c = 0; c < 4; ++c) {
          if constexpr (std::is_same_v<T, float>) {
            row[c] = p.f[c];
          } else {
            // The range must fit T: 255 for uint8_t, at most 65535 for uint16_t.
            row[c] = static_cast<T>(p.i[c]);
          }
        }
      }
    }
  });
}

}  // namespace

void ImageToWorld(const Image& image, World& world) {
  const uint32_t worldMax = WorldMax(world.format());
  const Alpha worldAlpha = WorldAlpha(world.format());
  // If the sizes differ only the shared top left area is filled, and the rest of the world keeps
  // its contents.
  const int width = std::min(image.width, world.width());
  const int height = std::min(image.height, world.height());
  if (image.IsFloat() && world.format() == PixelFormat::Pr32f) {
    FloatImageToWorld(image, world, width, height);
    return;
  }
  ForRowBands(width, height, [&](int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t at = (static_cast<size_t>(y) * image.width + x) * 4;
        Rgba p;
        // This has to be 0 for float images, or Convert would read the integer array, which is
        // left at zero here.
        p.max = image.IntMax();
        for (int c = 0; c < 4; ++c) {
          if (image.IsFloat()) {
            p.f[c] = image.floats[at + c];
          } else {
            p.i[c] = image.ints[at + c];
          }
        }
        StoreWorld(world, x, y,
                   Convert(p, image.alpha, worldMax, worldAlpha));
      }
    }
  });
}

Image WorldToImage(const World& world, Samples samples, Alpha alpha) {
  Image image;
  image.width = world.width();
  image.height = world.height();
  image.samples = samples;
  image.alpha = alpha;
  image.Allocate();
  if (image.IsFloat()) {
    // A max of 0 asks StoreRows for floats. Half images are held as float in memory too.
    StoreRows(world, 0, image.height, 0, alpha, image.floats.data(), 4);
  } else {
    StoreRows(world, 0, image.height, image.IntMax(), alpha,
              image.ints.data(), 4);
  }
  return image;
}

void WorldRowsToFile(const World& world, int firstRow, int endRow,
                     Samples samples, Alpha alpha, void* out, size_t stride) {
  // The type behind `out` follows `samples`: bytes for U8, 16-bit integers for U16, and floats for
  // both Half and Float. A buffer for Half therefore needs four bytes per sample, not two.
  switch (samples) {
    case Samples::U8:
      StoreRows(world, firstRow, endRow, 255, alpha,
                static_cast<uint8_t*>(out), stride);
      break;
    case Samples::U16:
      StoreRows(world, firstRow, endRow, 65535, alpha,
                static_cast<uint16_t*>(out), stride);
      break;
    case Samples::Half:
    case Samples::Float:
      StoreRows(world, firstRow, endRow, 0, alpha, static_cast<float*>(out),
                stride);
      break;
  }
}

Rendered WorldForFile(World&& world, Samples samples, Alpha alpha) {
  Rendered rendered;
  // The sizes are read before the world is moved into the callback's keeping below.
  rendered.width = world.width();
  rendered.height = world.height();
  rendered.samples = samples;
  rendered.alpha = alpha;
  // Shared, as the callback is copied; the world goes with the last copy.
  auto held = std::make_shared<World>(std::move(world));
  rendered.rows = [held, samples, alpha](int firstRow, int endRow, void* out,
                                         size_t stride) {
    // Each call converts just the rows asked for and leaves the world unchanged, so rows can be
    // asked for again.
    WorldRowsToFile(*held, firstRow, endRow, samples, alpha, out, stride);
  };
  return rendered;
}

}  // namespace host
