#include "host/image_files/file_channels.h"

namespace host {
namespace {

// Formats whose alpha is straight whatever OpenImageIO's attribute says:
// DPX carries no flag for it, and we write it straight.
bool AlwaysStraight(const std::string& formatName) {
  return formatName == "dpx";
}

}  // namespace

Samples SamplesOf(OIIO::TypeDesc type) {
  if (type == OIIO::TypeDesc::UINT8) return Samples::U8;
  if (type == OIIO::TypeDesc::UINT16) return Samples::U16;
  if (type == OIIO::TypeDesc::HALF) return Samples::Half;
  // Anything else (signed, 32-bit integer, double) is read as float.
  return Samples::Float;
}

void Describe(const OIIO::ImageSpec& spec, const std::string& format,
              ImageInfo& info) {
  const int channels = spec.nchannels;
  const bool hasAlpha = spec.alpha_channel >= 0 && spec.alpha_channel < channels;
  info.width = spec.width;
  info.height = spec.height;
  // Files with a format per channel: the colour's decides.
  info.samples = SamplesOf(spec.channelformat(0));
  if (!hasAlpha) {
    info.alpha = Alpha::Opaque;
  } else if (spec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0 ||
             AlwaysStraight(format)) {
    info.alpha = Alpha::Straight;
  } else {
    info.alpha = Alpha::Premultiplied;
  }
}

ChannelMap MapChannels(const OIIO::ImageSpec& spec, Alpha alpha) {
  const int channels = spec.nchannels;
  ChannelMap map;
  const int green = channels >= 3 ? 1 : 0;
  const int blue = channels >= 3 ? 2 : 0;
  const int alphaChannel = alpha == Alpha::Opaque ? -1 : spec.alpha_channel;
  map.source[1] = green;
  map.source[2] = blue;
  map.source[3] = alphaChannel;
  for (int c = 0; c < channels; ++c) {
    if (c != 0 && c != green && c != blue && c != alphaChannel) {
      map.extra.push_back(c);
    }
  }
  return map;
}


bool HasColour(const OIIO::ImageSpec& spec) {
  bool red = false, green = false, blue = false, grey = false;
  for (const std::string& full : spec.channelnames) {
    // Layers name their channels "diffuse.R".
    const std::string name = full.substr(full.rfind('.') + 1);
    red |= name == "R";
    green |= name == "G";
    blue |= name == "B";
    grey |= name == "Y";
  }
  return (red && green && blue) || grey;
}

}  // namespace host
