// Image files in and out of the simulated host, through OpenImageIO, with
// each file type's alpha convention kept as the file states it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

enum class Samples { U8, U16, Half, Float };
enum class Alpha { Opaque, Straight, Premultiplied };

const char* SamplesName(Samples samples);  // "8-bit", "16-bit", "half", "float"
const char* AlphaName(Alpha alpha);

// A picture in memory: RGBA, top row first. Integer files keep their integer
// values (0..255 or 0..65535) in `ints`; half and float files keep floats in
// `floats`. A file without alpha gets full alpha and Alpha::Opaque.
struct Image {
  int width = 0, height = 0;
  Samples samples = Samples::U8;
  Alpha alpha = Alpha::Opaque;
  std::vector<uint16_t> ints;
  std::vector<float> floats;

  bool IsFloat() const {
    return samples == Samples::Half || samples == Samples::Float;
  }
  // 255 or 65535 for integer images, 0 for float ones.
  uint32_t IntMax() const {
    return samples == Samples::U8 ? 255 : samples == Samples::U16 ? 65535 : 0;
  }
  void Allocate();  // sizes `ints` or `floats` for width x height x 4
};

// Reads the first image of a file. On failure returns false with `error`
// saying what is wrong with the file (without its name).
bool ReadImage(const std::string& path, Image& image, std::string& error);

// How an output file type stores pixels: which sample types it can hold and
// its alpha convention for an image read with `inputAlpha`.
struct OutputType {
  std::string extension;  // lower case, with the dot
  Samples samples;        // what the file will hold for the rendered image
  Alpha alpha;            // Straight or Premultiplied
};

// The output type for `path` given the input's samples and alpha, or false
// with `error` when the extension names no type we write.
bool ChooseOutputType(const std::string& path, Samples inputSamples,
                      Alpha inputAlpha, OutputType& type, std::string& error);

// Writes `image` (already in the type's samples and alpha) as the type of
// `typePath` into the file `path`, which may be a temporary name whose
// extension says nothing.
bool WriteImage(const std::string& path, const std::string& typePath,
                const Image& image, std::string& error);

}  // namespace host
