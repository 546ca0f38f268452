#include "host/image_files/file_channels.h"

#include <algorithm>
#include <utility>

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
              const ColourLayer& layer, ImageInfo& info) {
  info.width = spec.width;
  info.height = spec.height;
  // Files with a format per channel: the picture's colour decides.
  info.samples = SamplesOf(spec.channelformat(layer.source[0]));
  if (layer.source[3] < 0) {
    info.alpha = Alpha::Opaque;
  } else if (spec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0 ||
             AlwaysStraight(format)) {
    info.alpha = Alpha::Straight;
  } else {
    info.alpha = Alpha::Premultiplied;
  }
}

namespace {

// A layer's channels by their last name: "R" of "left.R" at index 3.
struct Group {
  std::string name;
  std::vector<std::pair<std::string, int>> channels;
  int Find(const char* suffix) const {
    for (const auto& [s, c] : channels) {
      if (s == suffix) return c;
    }
    return -1;
  }
};

std::string GroupName(const std::string& layer) {
  return layer.empty() ? "the unlayered channels" : "layer '" + layer + "'";
}

// Whether `group` is a picture; if it names colour without being one, `why`
// says so.
bool AsPicture(const OIIO::ImageSpec& spec, const Group& group,
               ColourLayer& picture, std::string& why) {
  const int r = group.Find("R"), g = group.Find("G"), b = group.Find("B");
  const int y = group.Find("Y"), a = group.Find("A");
  picture.name = group.name;
  if (r >= 0 && g >= 0 && b >= 0) {
    if (spec.channelformat(r) != spec.channelformat(g) ||
        spec.channelformat(r) != spec.channelformat(b)) {
      why = GroupName(group.name) + " (R, G and B of different types)";
      return false;
    }
    picture.source[0] = r;
    picture.source[1] = g;
    picture.source[2] = b;
    picture.source[3] = a;
    return true;
  }
  if (r >= 0 || g >= 0 || b >= 0) {
    std::string have;
    for (const char* n : {"R", "G", "B"}) {
      if (group.Find(n) >= 0) have += std::string(have.empty() ? "" : ", ") + n;
    }
    why = GroupName(group.name) + " (" + have + " without " +
          (r < 0 ? "R" : g < 0 ? "G" : "B") + ")";
    return false;
  }
  // Y is grey, unless it is one axis of a vector or a position (N.X, N.Y,
  // N.Z), or the luminance of a luminance-chroma picture.
  if (y < 0 || group.Find("X") >= 0 || group.Find("Z") >= 0 ||
      group.Find("RY") >= 0 || group.Find("BY") >= 0) {
    return false;
  }
  picture.source[0] = picture.source[1] = picture.source[2] = y;
  picture.source[3] = a;
  return true;
}

}  // namespace

PartPictures FindPictures(const OIIO::ImageSpec& spec) {
  std::vector<Group> groups;
  for (int c = 0; c < spec.nchannels; ++c) {
    const std::string full = c < static_cast<int>(spec.channelnames.size())
                                 ? spec.channelnames[c]
                                 : std::string();
    const size_t dot = full.rfind('.');
    const std::string layer = dot == std::string::npos ? "" : full.substr(0, dot);
    const std::string suffix =
        dot == std::string::npos ? full : full.substr(dot + 1);
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const Group& g) { return g.name == layer; });
    if (it == groups.end()) {
      groups.push_back({layer, {}});
      it = groups.end() - 1;
    }
    it->channels.emplace_back(suffix, c);
  }
  // The unlayered picture leads: it is the one every reader shows.
  std::stable_partition(groups.begin(), groups.end(),
                        [](const Group& g) { return g.name.empty(); });
  PartPictures pictures;
  for (const Group& group : groups) {
    ColourLayer picture;
    std::string why;
    if (AsPicture(spec, group, picture, why)) {
      pictures.layers.push_back(picture);
    } else if (!why.empty()) {
      pictures.notPictures.push_back(why);
    }
  }
  return pictures;
}

ChannelMap MapChannels(const OIIO::ImageSpec& spec, int layer) {
  const PartPictures pictures = FindPictures(spec);
  ChannelMap map;
  if (layer < 0 || layer >= static_cast<int>(pictures.layers.size())) {
    return map;
  }
  std::copy_n(pictures.layers[layer].source, 4, map.source);
  if (layer > 0) return map;
  for (int c = 0; c < spec.nchannels; ++c) {
    bool taken = false;
    for (const ColourLayer& l : pictures.layers) {
      taken |= std::find(l.source, l.source + 4, c) != l.source + 4;
    }
    if (!taken) map.extra.push_back(c);
  }
  return map;
}

std::string LayerChannel(const std::string& layer, int c) {
  static const char* const kNames[] = {"R", "G", "B", "A"};
  return layer.empty() ? kNames[c] : layer + "." + kNames[c];
}

bool HasColour(const OIIO::ImageSpec& spec) {
  return !FindPictures(spec).layers.empty();
}

}  // namespace host
