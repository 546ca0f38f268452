// What a file's header says of its channels: the sample type and alpha
// convention of its picture, and which channels make that picture.
#pragma once

#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

#include "host/image_files/image_io.h"

namespace host {

// The samples a file's channels are read as.
Samples SamplesOf(OIIO::TypeDesc type);

// One picture a part or page holds, found by its channels' names: red,
// green and blue (a grey picture's one channel in all three), its alpha
// (-1: none), and the layer whose channels they are ("" for "R", "left" for
// "left.R").
struct ColourLayer {
  std::string name;
  int source[4] = {0, 0, 0, -1};
};

// The pictures of a part or page, the unlayered one first, and the channel
// groups that name colour but cannot be one picture, each with the reason
// ("layer 'x' (R and G without B)"): those are copied as they are.
struct PartPictures {
  std::vector<ColourLayer> layers;
  std::vector<std::string> notPictures;
};
PartPictures FindPictures(const OIIO::ImageSpec& spec);

// Which of a part's channels become red, green, blue and alpha of the
// picture `layer` of it (-1: full alpha), and, for its first picture, which
// are carried along as they are: every channel no picture takes.
struct ChannelMap {
  int source[4] = {0, 0, 0, -1};
  std::vector<int> extra;
};
ChannelMap MapChannels(const OIIO::ImageSpec& spec, int layer);

// "R", or "left.R": the name of a picture's channel `c` (0..3) in the output.
std::string LayerChannel(const std::string& layer, int c);

// Size, samples and alpha of the picture `layer` of a part or page (see
// FindPictures) from its header; `format` is OpenImageIO's name of the file
// type.
void Describe(const OIIO::ImageSpec& spec, const std::string& format,
              const ColourLayer& layer, ImageInfo& info);

}  // namespace host
