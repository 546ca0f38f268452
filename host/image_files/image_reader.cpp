// Reading image files: their header checked before a pixel is read, their
// picture as RGBA and what else they hold kept for the writer.
#include "host/image_files/image_io.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "host/image_files/declared_sizes.h"
#include "host/image_files/file_channels.h"
#include "host/image_files/luminance_chroma.h"
#include "host/image_files/oiio_messages.h"
#include "platform/files/replace_file.h"

namespace host {

void Image::Allocate() {
  const size_t n = static_cast<size_t>(width) * height * 4;
  if (IsFloat()) {
    floats.resize(n);
    ints = {};
  } else {
    ints.resize(n);
    floats = {};
  }
}

namespace {

namespace fs = std::filesystem;

// The bytes an uncompressed file must hold at the least for the pixels its
// header declares, or 0 when the format may be compressed. DPX, Cineon,
// Targa and BMP are measured from their own headers (where the data starts
// and how it is packed); other formats that can hold palette or bitonal
// images are held to one bit per pixel; uncompressed OpenEXR stores every
// channel at its full depth.
uint64_t LeastBytes(const std::string& path, int subimage,
                    const OIIO::ImageSpec& spec, const std::string& format,
                    uint64_t pixels) {
  const std::string compression = spec.get_string_attribute("compression");
  const bool uncompressed = compression.empty() || compression == "none";
  if (format == "dpx" || format == "cineon" || format == "targa" ||
      format == "bmp") {
    // Further DPX elements have headers of their own; the first is checked.
    return subimage == 0 ? UncompressedBytesNeeded(path, format) : 0;
  }
  if (format == "openexr" && compression == "none") {
    const int bits =
        spec.get_int_attribute("oiio:BitsPerSample",
                               static_cast<int>(spec.format.size() * 8));
    return pixels * static_cast<uint64_t>(spec.nchannels) *
           static_cast<uint64_t>(std::max(bits, 1)) / 8;
  }
  if (uncompressed && (format == "tiff" || format == "pnm" || format == "sgi")) {
    return pixels / 8;
  }
  return 0;
}

// Opens `path` and checks what it declares; on success `in` is open at
// `subimage` (0: the first image).
bool OpenChecked(const std::string& path, const ReadLimits& limits,
                 int subimage, std::unique_ptr<OIIO::ImageInput>& in,
                 std::string& error) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    error = "no such file";
    return false;
  }
  if (fs::is_directory(path, ec)) {
    error = "is a folder, not an image";
    return false;
  }
  // A device or a FIFO would be read for ever by the probe for its type.
  error = platform::files::WhyNotRegularFile(path);
  if (!error.empty()) return false;
  QuietLibrary();
  // OpenEXR takes what an attribute declares before it can find the file
  // too short.
  error = ExrHeaderProblem(path);
  if (!error.empty()) return false;
  const uintmax_t fileBytes = fs::file_size(path, ec);
  // Ask for the stored values: without the hint OpenImageIO premultiplies
  // straight alpha on reading.
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  in = OIIO::ImageInput::open(path, &config);
  if (!in) {
    error = OiioError("not an image file this tool reads");
    return false;
  }
  if (subimage > 0 && !in->seek_subimage(subimage, 0)) {
    error = FirstLine(in->geterror(), "has no part " +
                                          std::to_string(subimage + 1));
    return false;
  }
  const OIIO::ImageSpec& spec = in->spec();
  if (spec.deep) {
    error = "deep images are not supported";
    return false;
  }
  if (spec.width <= 0 || spec.height <= 0 || spec.depth > 1 ||
      spec.nchannels < 1) {
    error = "has no pixels this tool can render";
    return false;
  }
  const uint64_t pixels =
      static_cast<uint64_t>(spec.width) * static_cast<uint64_t>(spec.height);
  const std::string size =
      std::to_string(spec.width) + "x" + std::to_string(spec.height);
  if (pixels > limits.maxPixels) {
    error = "declares " + size + " pixels, more than the limit of " +
            std::to_string(limits.maxPixels) + " (--max-pixels)";
    return false;
  }
  // Every buffer of the frame, raw channels included, must be addressable.
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(pixels,
                             static_cast<uint64_t>(std::max(spec.nchannels, 4)) *
                                 sizeof(float),
                             &bytes) ||
      bytes > static_cast<uint64_t>(PTRDIFF_MAX)) {
    error = "declares " + size + " pixels of " +
            std::to_string(spec.nchannels) + " channels, too large to hold";
    return false;
  }
  const uint64_t least =
      LeastBytes(path, subimage, spec, in->format_name(), pixels);
  if (!ec && least > fileBytes) {
    error = "declares " + size + " pixels, more than its " +
            std::to_string(fileBytes) +
            " bytes can hold (damaged or cut short?)";
    return false;
  }
  return true;
}

// From the file's interleaved channels to RGBA and the extra channels.
template <typename T, typename U>
void Spread(const Buffer<T>& raw, int channels, const int source[4], U opaque,
            const std::vector<int>& extra, size_t pixels, Buffer<U>& rgba,
            Buffer<U>& extras) {
  const size_t n = extra.size();
  for (size_t p = 0; p < pixels; ++p) {
    const T* in = &raw[p * channels];
    U* out = &rgba[p * 4];
    for (int c = 0; c < 4; ++c) {
      out[c] = source[c] < 0 ? opaque : in[source[c]];
    }
    for (size_t e = 0; e < n; ++e) extras[p * n + e] = in[extra[e]];
  }
}

// The same for RGBA slots whose first `channels` samples hold the file's
// channels.
template <typename T>
void SpreadInPlace(Buffer<T>& rgba, int channels, const int source[4],
                   T opaque) {
  for (size_t p = 0; p < rgba.size(); p += 4) {
    T* px = &rgba[p];
    T read[4] = {};
    std::copy_n(px, channels, read);
    for (int c = 0; c < 4; ++c) px[c] = source[c] < 0 ? opaque : read[source[c]];
  }
}

// The subimages OpenImageIO reaches in `in`, into `subimages`. False, with
// `why` naming the first that cannot be read, when the file declares more:
// TIFF pages by its chain of directories (a MIP level is one), OpenEXR
// parts by its header.
bool CountSubimages(OIIO::ImageInput& in, const std::string& path,
                    const OIIO::ImageSpec& first, int& subimages,
                    std::string& why) {
  const std::string format = in.format_name();
  int images = 0;
  std::string stop;
  for (subimages = 0;; ++subimages) {
    if (!in.seek_subimage(subimages, 0)) {
      stop = in.geterror();
      break;
    }
    int levels = 1;
    while (in.seek_subimage(subimages, levels)) ++levels;
    in.geterror();  // the failed seek's
    images += levels;
  }
  int declared = 0;
  bool missing = false;
  if (format == "tiff") {
    declared = TiffPageCount(path);
    missing = declared > images;
  } else if (format == "openexr") {
    declared = first.get_int_attribute("oiio:subimages", 0);
    missing = declared > subimages;
  }
  if (!missing) return true;
  why = FurtherName(format, subimages, {}) + " of " +
        std::to_string(declared) + ": " +
        FirstLine(stop, "cannot be read (damaged file?)");
  return false;
}


// The first picture of a part or page, or false with `error` saying why it
// holds none.
bool FirstPicture(const OIIO::ImageSpec& spec, ColourLayer& picture,
                  std::string& error) {
  const PartPictures pictures = FindPictures(spec);
  if (!pictures.layers.empty()) {
    picture = pictures.layers[0];
    return true;
  }
  if (!pictures.notPictures.empty()) {
    error = "has no picture to render: " + pictures.notPictures[0] +
            " names colour but is not a picture";
    return false;
  }
  std::string names;
  for (const std::string& n : spec.channelnames) {
    names += (names.empty() ? "" : ", ") + n;
  }
  error = "has no picture to render: no channels named R, G and B, or Y "
          "(it holds " + names + ")";
  return false;
}

}  // namespace

bool ProbeImage(const std::string& path, const ReadLimits& limits,
                ImageInfo& info, std::string& error) {
  std::unique_ptr<OIIO::ImageInput> in;
  if (!OpenChecked(path, limits, 0, in, error)) {
    Image image;
    if (!IsLuminanceChroma(path) ||
        !ReadLuminanceChroma(path, limits, image, error)) {
      return false;
    }
    info = {image.width, image.height, image.samples, image.alpha};
    return true;
  }
  const int subimage = FirstWithColour(path);
  if (subimage > 0 && !OpenChecked(path, limits, subimage, in, error)) {
    return false;
  }
  ColourLayer picture;
  const bool found = FirstPicture(in->spec(), picture, error);
  if (found) Describe(in->spec(), in->format_name(), picture, info);
  in->close();
  return found;
}

int FirstWithColour(const std::string& path) {
  // What the reading refuses is not opened here either: a damaged header
  // may ask OpenEXR for gigabytes.
  if (!platform::files::WhyNotRegularFile(path).empty() ||
      !ExrHeaderProblem(path).empty()) {
    return 0;
  }
  auto in = OIIO::ImageInput::open(path);
  if (!in) {
    OIIO::geterror();
    return 0;
  }
  for (int k = 0; in->seek_subimage(k, 0); ++k) {
    if (HasColour(in->spec()) && !in->spec().deep) return k;
  }
  in->geterror();  // the failed seek's
  return 0;
}

bool ReadImage(const std::string& path, const ReadLimits& limits,
               Image& image, std::string& error, int subimage, int layer) {
  std::unique_ptr<OIIO::ImageInput> in;
  if (!OpenChecked(path, limits, subimage, in, error)) {
    // OpenImageIO cannot read subsampled chroma; OpenEXR can.
    return subimage == 0 && layer == 0 && IsLuminanceChroma(path) &&
           ReadLuminanceChroma(path, limits, image, error);
  }
  const OIIO::ImageSpec spec = in->spec();
  // What opening left pending is not about the pixels.
  in->geterror();
  const PartPictures pictures = FindPictures(spec);
  ColourLayer picture;
  if (!FirstPicture(spec, picture, error)) {
    in->close();
    return false;
  }
  if (layer >= static_cast<int>(pictures.layers.size())) {
    error = "has no layer " + std::to_string(layer + 1);
    in->close();
    return false;
  }
  picture = pictures.layers[layer];
  ImageInfo info;
  Describe(spec, in->format_name(), picture, info);
  image.width = info.width;
  image.height = info.height;
  image.samples = info.samples;
  image.alpha = info.alpha;
  const int channels = spec.nchannels;

  const OIIO::TypeDesc readType =
      image.IsFloat() ? OIIO::TypeDesc::FLOAT
      : image.samples == Samples::U8 ? OIIO::TypeDesc::UINT8
                                     : OIIO::TypeDesc::UINT16;
  const size_t pixels = static_cast<size_t>(spec.width) * spec.height;
  image.Allocate();
  auto extras = std::make_shared<FileExtras>();
  extras->spec = spec;
  extras->format = in->format_name();
  extras->path = path;
  extras->subimage = subimage;
  extras->layer = layer;
  for (const ColourLayer& l : pictures.layers) extras->layers.push_back(l.name);
  extras->notPictures = pictures.notPictures;
  const ChannelMap map = MapChannels(spec, layer);
  extras->extraChannels = map.extra;
  const std::vector<int>& extra = extras->extraChannels;
  const size_t extraSamples = pixels * extra.size();
  bool ok;
  const bool inOrder = map.source[0] == 0 && map.source[1] == 1 &&
                       map.source[2] == 2 && map.source[3] == 3;
  if (channels == 4 && inOrder && image.samples != Samples::U8) {
    void* data = image.IsFloat() ? static_cast<void*>(image.floats.data())
                                 : static_cast<void*>(image.ints.data());
    ok = in->read_image(subimage, 0, 0, 4, readType, data);
  } else if (extra.empty() && channels <= 4 && image.samples != Samples::U8) {
    // RGB, grey, grey and alpha: read into the RGBA slots where they stand
    // and spread in place, without a frame in the file's layout.
    const size_t stride = 4 * readType.size();
    if (image.IsFloat()) {
      ok = in->read_image(subimage, 0, 0, channels, readType,
                          image.floats.data(), stride);
      if (ok) SpreadInPlace<float>(image.floats, channels, map.source, 1.0f);
    } else {
      ok = in->read_image(subimage, 0, 0, channels, readType,
                          image.ints.data(), stride);
      if (ok) SpreadInPlace<uint16_t>(image.ints, channels, map.source, 65535);
    }
  } else if (image.IsFloat()) {
    Buffer<float> raw(pixels * channels);
    extras->extraFloats.resize(extraSamples);
    ok = in->read_image(subimage, 0, 0, channels, readType, raw.data());
    if (ok) {
      Spread<float, float>(raw, channels, map.source, 1.0f, extra, pixels,
                           image.floats, extras->extraFloats);
    }
  } else if (image.samples == Samples::U8) {
    // Eight-bit samples are kept in 16-bit slots.
    Buffer<uint8_t> raw(pixels * channels);
    extras->extraInts.resize(extraSamples);
    ok = in->read_image(subimage, 0, 0, channels, readType, raw.data());
    if (ok) {
      Spread<uint8_t, uint16_t>(raw, channels, map.source, 255, extra, pixels,
                                image.ints, extras->extraInts);
    }
  } else {
    Buffer<uint16_t> raw(pixels * channels);
    extras->extraInts.resize(extraSamples);
    ok = in->read_image(subimage, 0, 0, channels, readType, raw.data());
    if (ok) {
      Spread<uint16_t, uint16_t>(raw, channels, map.source, 65535, extra,
                                 pixels, image.ints, extras->extraInts);
    }
  }
  // Readers may return true over rows they could not read, leaving what
  // went wrong pending.
  std::string pending = in->geterror();
  if (!pending.empty()) ok = false;
  // The parts or pages around it follow it into the output: every one the
  // file declares, or the read fails naming the first that cannot be read.
  if (ok) {
    ok = CountSubimages(*in, path, spec, extras->subimages, pending);
  }
  image.file = std::move(extras);
  if (!ok) {
    error = FirstLine(pending, "could not read the pixels (damaged file?)");
    // Close and take every message now: OpenImageIO prints messages
    // nobody took when the program ends.
    in->close();
    OIIO::geterror();
    return false;
  }
  in->close();
  return true;
}

}  // namespace host
