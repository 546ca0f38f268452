// Between image files and host worlds, as a host converts footage: each
// side's alpha convention and sample range, with pixels passed untouched
// when both sides already agree.
#pragma once

#include <cstddef>
#include <string>

#include "host/image_files/image_io.h"
#include "host/simulated/world.h"

namespace host {

// Fills `world` (same size as `image`) from `image`: the file's alpha
// convention becomes the world's (premultiplied in After Effects, straight
// in Premiere Pro) and its samples the world's range.
void ImageToWorld(const Image& image, World& world);

// What a world of `format` cannot hold of `image`, counted before the
// conversion so that the user hears of it once.
struct Losses {
  bool fewerBits = false;     // float or 16-bit samples rounded to fewer bits
  size_t outOfRange = 0;      // float samples outside 0..1 on an integer path
  size_t hiddenColour = 0;    // premultiplied colour at alpha 0 on a straight
                              // path, where it has no straight value
  bool wideSamples = false;   // 64-bit samples the file held, read as float
  bool Any() const {
    return fewerBits || outOfRange > 0 || hiddenColour > 0 || wideSamples;
  }
};
Losses FindLosses(const Image& image, PixelFormat format);

// One clause per loss, "" when nothing is lost.
std::string DescribeLosses(const Losses& losses, const Image& image,
                           PixelFormat format);

// What an output file of `type` cannot hold of a rendered `world` whose
// input had `inputSamples`: bits beyond its own where both the input and
// the path had them, and float samples outside 0..1 clipped into its
// integer range. One clause per loss, "" when nothing is lost.
std::string DescribeOutputLosses(const World& world, Samples inputSamples,
                                 const OutputType& type);

// Reads `world` back into an image of `samples` and `alpha` (Straight or
// Premultiplied), the output file's own.
Image WorldToImage(const World& world, Samples samples, Alpha alpha);

// Rows [firstRow, endRow) of `world` in an output file's `samples` and
// `alpha`, as Rendered::rows gives them.
void WorldRowsToFile(const World& world, int firstRow, int endRow,
                     Samples samples, Alpha alpha, void* out, size_t stride);

// A rendered world on its way into a file of `samples` and `alpha`,
// converted band by band as the file is written, so that no second frame
// in the file's layout is ever held. The world lives as long as the result.
Rendered WorldForFile(World&& world, Samples samples, Alpha alpha);

}  // namespace host
