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

// Size, samples and alpha of a part or page from its header; `format` is
// OpenImageIO's name of the file type.
void Describe(const OIIO::ImageSpec& spec, const std::string& format,
              ImageInfo& info);

// Which of a file's channels become red, green, blue and alpha (-1: full
// alpha), and which are carried along as they are. Grey files repeat their
// one channel; colour files take the first three.
struct ChannelMap {
  int source[4] = {0, 0, 0, -1};
  std::vector<int> extra;
};

ChannelMap MapChannels(const OIIO::ImageSpec& spec, Alpha alpha);

}  // namespace host
