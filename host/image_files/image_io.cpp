#include "host/image_files/image_io.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cctype>
#include <filesystem>
#include <memory>

#include "host/image_files/declared_sizes.h"
#include "platform/files/replace_file.h"

namespace host {
namespace {

namespace fs = std::filesystem;

std::string LowerExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// Formats whose alpha is straight whatever OpenImageIO's attribute says:
// DPX carries no flag for it, and we write it straight.
bool AlwaysStraight(const std::string& formatName) {
  return formatName == "dpx";
}

Samples SamplesOf(OIIO::TypeDesc type) {
  if (type == OIIO::TypeDesc::UINT8) return Samples::U8;
  if (type == OIIO::TypeDesc::UINT16) return Samples::U16;
  if (type == OIIO::TypeDesc::HALF) return Samples::Half;
  // Anything else (signed, 32-bit integer, double) is read as float.
  return Samples::Float;
}

// The libraries stack several lines per failure, the most telling first.
std::string FirstLine(std::string text, const std::string& fallback) {
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? fallback : text;
}

std::string OiioError(const std::string& fallback) {
  return FirstLine(OIIO::geterror(), fallback);
}

// "part 2 'depth'" for OpenEXR parts, "page 2" for TIFF pages.
std::string FurtherName(const std::string& format, int subimage,
                        const OIIO::ImageSpec& spec) {
  std::string text = format == "openexr" ? "part "
                     : format == "tiff"  ? "page "
                                         : "subimage ";
  text += std::to_string(subimage + 1);
  const std::string name = spec.get_string_attribute("name");
  if (!name.empty()) text += " '" + name + "'";
  return text;
}

}  // namespace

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

// Which of a file's channels become red, green, blue and alpha (-1: full
// alpha), and which are carried along as they are. Grey files repeat their
// one channel; colour files take the first three.
struct ChannelMap {
  int source[4] = {0, 0, 0, -1};
  std::vector<int> extra;
};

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

}  // namespace

bool ProbeImage(const std::string& path, const ReadLimits& limits,
                ImageInfo& info, std::string& error) {
  std::unique_ptr<OIIO::ImageInput> in;
  if (!OpenChecked(path, limits, 0, in, error)) return false;
  Describe(in->spec(), in->format_name(), info);
  in->close();
  return true;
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

int FirstWithColour(const std::string& path) {
  if (!platform::files::WhyNotRegularFile(path).empty()) return 0;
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
               Image& image, std::string& error, int subimage) {
  std::unique_ptr<OIIO::ImageInput> in;
  if (!OpenChecked(path, limits, subimage, in, error)) return false;
  const OIIO::ImageSpec spec = in->spec();
  // What opening left pending is not about the pixels.
  in->geterror();
  ImageInfo info;
  Describe(spec, in->format_name(), info);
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
  const ChannelMap map = MapChannels(spec, info.alpha);
  extras->extraChannels = map.extra;
  const std::vector<int>& extra = extras->extraChannels;
  const size_t extraSamples = pixels * extra.size();
  bool ok;
  if (channels == 4 && map.source[3] == 3 && image.samples != Samples::U8) {
    void* data = image.IsFloat() ? static_cast<void*>(image.floats.data())
                                 : static_cast<void*>(image.ints.data());
    ok = in->read_image(subimage, 0, 0, 4, readType, data);
  } else if (extra.empty() && image.samples != Samples::U8) {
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

bool ChooseOutputType(const std::string& path, Samples inputSamples,
                      Alpha inputAlpha, OutputType& type, std::string& error) {
  const std::string ext = LowerExtension(path);
  type.extension = ext;
  const bool inputInt =
      inputSamples == Samples::U8 || inputSamples == Samples::U16;
  if (ext == ".png") {
    type.samples = inputSamples == Samples::U8 ? Samples::U8 : Samples::U16;
    type.alpha = Alpha::Straight;
  } else if (ext == ".tif" || ext == ".tiff") {
    type.samples = inputInt ? inputSamples : Samples::Float;
    // TIFF says which convention it holds; keep the input's.
    type.alpha = inputAlpha == Alpha::Premultiplied ? Alpha::Premultiplied
                                                    : Alpha::Straight;
  } else if (ext == ".exr") {
    type.samples = inputSamples == Samples::Half ? Samples::Half
                                                 : Samples::Float;
    type.alpha = Alpha::Premultiplied;
  } else if (ext == ".dpx") {
    type.samples = inputSamples == Samples::U8 ? Samples::U8 : Samples::U16;
    type.alpha = Alpha::Straight;
  } else if (ext == ".tga") {
    type.samples = Samples::U8;
    type.alpha = Alpha::Straight;
  } else if (ext == ".jpg" || ext == ".jpeg") {
    error = "JPEG files cannot hold the alpha this effect makes; "
            "use .png, .tif, .exr, .dpx or .tga";
    return false;
  } else {
    error = "unknown output type '" + ext +
            "'; use .png, .tif, .exr, .dpx or .tga";
    return false;
  }
  return true;
}

namespace {

// Header fields that describe how the input file laid out its samples; the
// output lays out its own.
bool IsLayoutAttribute(const std::string& name) {
  static const char* const kLayout[] = {
      "oiio:UnassociatedAlpha", "planarconfig", "tiff:PlanarConfiguration",
      "tiff:PhotometricInterpretation", "tiff:RowsPerStrip", "tiff:Compression",
      "tiff:ExtraSamples", "tiff:SampleFormat", "dpx:ImageDescriptor",
      "dpx:Packing", "dpx:EndOfLinePadding", "dpx:EndOfImagePadding",
      "dpx:DataOffset", "targa:alpha_type", "openexr:chunkCount",
      "oiio:subimages", "oiio:ColorSpace:Alpha"};
  for (const char* layout : kLayout) {
    if (OIIO::Strutil::iequals(name, layout)) return true;
  }
  return false;
}

void Append(std::string& list, const std::string& item) {
  if (list.find(item) != std::string::npos) return;  // said for a part before
  if (!list.empty()) list += ", ";
  list += item;
}

OIIO::TypeDesc TypeOf(Samples samples) {
  switch (samples) {
    case Samples::U8:
      return OIIO::TypeDesc::UINT8;
    case Samples::U16:
      return OIIO::TypeDesc::UINT16;
    case Samples::Half:
      return OIIO::TypeDesc::HALF;
    case Samples::Float:
      return OIIO::TypeDesc::FLOAT;
  }
  return OIIO::TypeDesc::UINT8;
}

// The input's header fields the output keeps: all but those of its layout,
// and compression and bit depth only into the input's own type.
void KeepAttributes(const OIIO::ImageSpec& in, bool sameType,
                    OIIO::ImageSpec& spec) {
  for (const OIIO::ParamValue& p : in.extra_attribs) {
    const std::string name = p.name().string();
    if (IsLayoutAttribute(name)) continue;
    // Bilevel codings take one bit a sample, and the output never has so
    // few: libtiff would refuse the file for it, blaming the output.
    if (OIIO::Strutil::iequals(name, "compression") &&
        OIIO::Strutil::istarts_with(p.get_string(), "ccitt")) {
      continue;
    }
    if (!sameType && (OIIO::Strutil::iequals(name, "compression") ||
                      OIIO::Strutil::iequals(name, "oiio:BitsPerSample"))) {
      continue;
    }
    spec.extra_attribs.push_back(p);
  }
}

// How a rendered image goes into the output: its spec, and whether its
// channels beyond RGBA go along.
struct RenderedLayout {
  OIIO::ImageSpec spec;
  bool keepExtras = false;
};

// From what the input `file` (or nothing) held and the rendered samples and
// alpha; what the output cannot hold is added to `dropped`.
RenderedLayout LayOut(const FileExtras* file, int width, int height,
                      Samples samples, Alpha alpha, OIIO::ImageOutput& out,
                      std::string& dropped) {
  const OIIO::TypeDesc type = TypeOf(samples);
  const size_t extraCount = file != nullptr ? file->extraChannels.size() : 0;
  // OpenEXR and TIFF hold any channels; DPX claims to but aborts on them.
  // Float extras have no place in an integer file.
  const std::string outFormat = out.format_name();
  const bool outFloat = samples == Samples::Half || samples == Samples::Float;
  const bool inFloat =
      file != nullptr && SamplesOf(file->spec.channelformat(0)) >= Samples::Half;
  RenderedLayout layout;
  layout.keepExtras = extraCount > 0 &&
                      (outFormat == "openexr" || outFormat == "tiff") &&
                      (outFloat || !inFloat);
  const int channels =
      4 + (layout.keepExtras ? static_cast<int>(extraCount) : 0);
  OIIO::ImageSpec& spec = layout.spec;
  spec = OIIO::ImageSpec(width, height, channels, type);
  spec.alpha_channel = 3;
  // Without this OpenImageIO takes our straight pixels for premultiplied
  // ones and divides them by alpha again (PNG, Targa) or marks them
  // associated (TIFF).
  if (alpha == Alpha::Straight) spec.attribute("oiio:UnassociatedAlpha", 1);
  if (file == nullptr) return layout;
  const OIIO::ImageSpec& in = file->spec;
  // Where the pixels sit in the frame: an element keeps its place when
  // comped over its plate.
  spec.x = in.x;
  spec.y = in.y;
  spec.full_x = in.full_x;
  spec.full_y = in.full_y;
  spec.full_width = in.full_width;
  spec.full_height = in.full_height;
  const bool windowed = in.x != in.full_x || in.y != in.full_y ||
                        in.width != in.full_width ||
                        in.height != in.full_height;
  if (windowed && !out.supports("displaywindow")) {
    Append(dropped, "the display window");
  } else if ((in.x != 0 || in.y != 0) && !out.supports("origin")) {
    Append(dropped, "the data window's origin");
  }
  // PNG and Targa have no place for it here; the picture would show
  // turned against its input.
  if (in.get_int_attribute("Orientation", 1) != 1 &&
      (outFormat == "png" || outFormat == "targa")) {
    Append(dropped, "the orientation");
  }
  const bool sameType = outFormat == file->format;
  KeepAttributes(in, sameType, spec);
  if (sameType && spec.get_int_attribute("oiio:BitsPerSample") >
                      static_cast<int>(type.size() * 8)) {
    spec.erase_attribute("oiio:BitsPerSample");
  }
  for (size_t e = 0; e < extraCount; ++e) {
    const int c = file->extraChannels[e];
    const std::string name =
        c < static_cast<int>(in.channelnames.size()) ? in.channelnames[c]
                                                     : std::to_string(c);
    if (layout.keepExtras) {
      spec.channelnames[4 + e] = name;
    } else {
      Append(dropped, "channel " + name);
    }
  }
  if (layout.keepExtras && !in.channelformats.empty() &&
      out.supports("channelformats")) {
    spec.channelformats.assign(4, type);
    for (int c : file->extraChannels) {
      spec.channelformats.push_back(in.channelformat(c));
    }
  }
  return layout;
}

// The extra channels of pixels [first, first + count) into the gaps after
// each pixel's RGBA, as T. Integer files written as float have their extra
// channels scaled to 0..1 as the colour is.
template <typename T>
void FillExtras(const FileExtras& file, size_t first, size_t count, T* out,
                size_t stride) {
  const size_t n = file.extraChannels.size();
  const bool fromFloats = !file.extraFloats.empty();
  const float max =
      file.spec.format == OIIO::TypeDesc::UINT8 ? 255.0f : 65535.0f;
  for (size_t p = 0; p < count; ++p) {
    T* to = out + p * stride + 4;
    const size_t from = (first + p) * n;
    for (size_t e = 0; e < n; ++e) {
      if constexpr (std::is_same_v<T, float>) {
        to[e] = fromFloats ? file.extraFloats[from + e]
                           : static_cast<float>(file.extraInts[from + e]) / max;
      } else {
        to[e] = static_cast<T>(file.extraInts[from + e]);
      }
    }
  }
}

// Writes the pixels of `picture` (RGBA, and its extra channels when the
// layout keeps them) into the open subimage a band of rows at a time, then
// releases them: the file's layout is never held for the whole frame.
bool WritePixels(OIIO::ImageOutput& out, Rendered& picture, bool keepExtras) {
  const FileExtras* file = picture.file.get();
  const size_t extraCount = keepExtras ? file->extraChannels.size() : 0;
  const size_t channels = 4 + extraCount;
  const OIIO::TypeDesc type = picture.samples == Samples::U8 ? OIIO::TypeDesc::UINT8
                              : picture.samples == Samples::U16
                                  ? OIIO::TypeDesc::UINT16
                                  : OIIO::TypeDesc::FLOAT;
  const size_t width = static_cast<size_t>(picture.width);
  const size_t rowBytes = width * channels * type.size();
  // Bands of whole compression blocks (16 or 32 rows in OpenEXR, a strip in
  // TIFF) and some 32 MB, enough for every compressing thread.
  constexpr size_t kBandBytes = size_t{32} << 20;
  const size_t wholeBlocks =
      std::max<size_t>(kBandBytes / std::max<size_t>(rowBytes, 1) / 64 * 64, 64);
  const int bandRows = static_cast<int>(
      std::min(wholeBlocks, static_cast<size_t>(std::max(picture.height, 1))));
  Buffer<std::byte> band(static_cast<size_t>(bandRows) * rowBytes);
  bool ok = true;
  for (int first = 0; ok && first < picture.height; first += bandRows) {
    const int end = std::min(first + bandRows, picture.height);
    picture.rows(first, end, band.data(), channels);
    if (extraCount > 0) {
      const size_t firstPixel = static_cast<size_t>(first) * width;
      const size_t count = static_cast<size_t>(end - first) * width;
      if (type == OIIO::TypeDesc::FLOAT) {
        FillExtras(*file, firstPixel, count,
                   reinterpret_cast<float*>(band.data()), channels);
      } else if (type == OIIO::TypeDesc::UINT16) {
        FillExtras(*file, firstPixel, count,
                   reinterpret_cast<uint16_t*>(band.data()), channels);
      } else {
        FillExtras(*file, firstPixel, count,
                   reinterpret_cast<uint8_t*>(band.data()), channels);
      }
    }
    // Rows count from the data window's top.
    const int top = out.spec().y;
    ok = out.write_scanlines(top + first, top + end, 0, type, band.data());
  }
  picture = Rendered();
  return ok;
}

// A further part or page of the input as the output will hold it.
struct Further {
  int subimage = 0;
  bool colour = false;
  OutputType type;          // for those with colour
  RenderedLayout layout;    // their spec, or the copy's
};


// OpenEXR's parts must agree on the display window, pixel aspect ratio,
// time code and chromaticities, where the pages of a TIFF each have their
// own: every part takes those of the rendered picture.
void ShareExrPartAttributes(const OIIO::ImageSpec& lead,
                            std::vector<OIIO::ImageSpec>& specs) {
  static const char* const kShared[] = {"PixelAspectRatio", "smpte:TimeCode",
                                        "chromaticities"};
  for (OIIO::ImageSpec& spec : specs) {
    spec.full_x = lead.full_x;
    spec.full_y = lead.full_y;
    spec.full_z = lead.full_z;
    spec.full_width = lead.full_width;
    spec.full_height = lead.full_height;
    spec.full_depth = lead.full_depth;
    for (const char* name : kShared) {
      const OIIO::ParamValue* p = lead.find_attribute(name);
      if (p != nullptr) {
        spec.attribute(name, p->type(), p->data());
      } else {
        spec.erase_attribute(name);
      }
    }
  }
}

// Opens the input at each further subimage and decides how it goes into
// `out`. Returns false when the input cannot be read again.
bool PlanFurther(const FileExtras& file, const std::string& typePath,
                 OIIO::ImageOutput& out, std::vector<Further>& further,
                 std::string& dropped, std::string& error) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(file.path, &config);
  if (!in) {
    error = OiioError("cannot be opened again");
    return false;
  }
  // DPX claims several images too, but writes a one-channel float part as
  // four channels of nothing.
  const std::string outFormat = out.format_name();
  const bool multi = (outFormat == "openexr" || outFormat == "tiff") &&
                     out.supports("multiimage") != 0;
  const bool sameType = outFormat == file.format;
  for (int k = 0; k < file.subimages; ++k) {
    if (k == file.subimage) continue;
    if (!in->seek_subimage(k, 0)) {
      error = FurtherName(file.format, k, {}) + ": " +
              FirstLine(in->geterror(), "cannot be found");
      return false;
    }
    const OIIO::ImageSpec& spec = in->spec();
    if (!multi) {
      Append(dropped, FurtherName(file.format, k, spec));
      continue;
    }
    Further f;
    f.subimage = k;
    f.colour = HasColour(spec) && !spec.deep;
    if (f.colour) {
      ImageInfo info;
      Describe(spec, file.format, info);
      std::string why;
      if (!ChooseOutputType(typePath, info.samples, info.alpha, f.type, why)) {
        error = why;
        return false;
      }
      FileExtras header;
      header.spec = spec;
      header.format = file.format;
      header.extraChannels = MapChannels(spec, info.alpha).extra;
      f.layout = LayOut(&header, spec.width, spec.height, f.type.samples,
                        f.type.alpha, out, dropped);
    } else {
      // Data such as depth goes over sample for sample.
      f.layout.spec = spec;
      f.layout.spec.extra_attribs.clear();
      KeepAttributes(spec, sameType, f.layout.spec);
      if (!out.supports("channelformats")) f.layout.spec.channelformats.clear();
      // The rendered parts are scanlines, and OpenImageIO cannot write a
      // tiled part beside them (OpenEXR refuses a "type-mismatched part");
      // copied in scanlines, the samples are the same.
      f.layout.spec.tile_width = 0;
      f.layout.spec.tile_height = 0;
      f.layout.spec.tile_depth = 1;
    }
    further.push_back(std::move(f));
  }
  in->close();
  return true;
}

// Copies the pixels of a further subimage without rendering them. When
// the input is at fault, says so in `inputFault`.
bool CopySubimage(const FileExtras& file, int subimage, OIIO::ImageOutput& out,
                  bool& inputFault, std::string& error) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(file.path, &config);
  inputFault = true;
  if (!in || !in->seek_subimage(subimage, 0)) {
    error = FurtherName(file.format, subimage, {}) + ": " +
            FirstLine(in ? in->geterror() : OIIO::geterror(),
                      "cannot be opened again");
    return false;
  }
  in->geterror();
  const bool copied = out.copy_image(in.get());
  // The copy reads as ReadImage does, and may leave a read error pending.
  const std::string readError = in->geterror();
  if (!readError.empty()) {
    error = FurtherName(file.format, subimage, in->spec()) + ": " +
            FirstLine(readError, "");
    out.geterror();
    return false;
  }
  inputFault = false;
  if (!copied) {
    error = FirstLine(out.geterror(), "could not copy " +
                                          FurtherName(file.format, subimage,
                                                      in->spec()));
    return false;
  }
  in->close();
  return true;
}

}  // namespace

bool WriteImage(const std::string& path, const std::string& typePath,
                Rendered&& picture, const ReadLimits& limits,
                const RenderFurther& renderFurther, std::string& dropped,
                bool& inputFault, std::string& error) {
  dropped.clear();
  inputFault = false;
  auto out = OIIO::ImageOutput::create(typePath);
  if (!out) {
    error = OiioError("unknown output type");
    return false;
  }
  // Moved to a local, so that its pixels go once written whatever the
  // caller holds.
  Rendered first = std::move(picture);
  const std::shared_ptr<const FileExtras> file = first.file;
  const RenderedLayout layout =
      LayOut(file.get(), first.width, first.height, first.samples,
             first.alpha, *out, dropped);
  std::vector<Further> further;
  if (file != nullptr && file->subimages > 1 &&
      !PlanFurther(*file, typePath, *out, further, dropped, error)) {
    inputFault = true;
    return false;
  }
  // The parts in the input's order, the rendered one at its own place
  // (null) among the others.
  std::vector<const Further*> order;
  std::vector<OIIO::ImageSpec> specs;
  bool placed = false;
  for (const Further& f : further) {
    if (!placed && f.subimage > file->subimage) {
      order.push_back(nullptr);
      specs.push_back(layout.spec);
      placed = true;
    }
    order.push_back(&f);
    specs.push_back(f.layout.spec);
  }
  if (!placed) {
    order.push_back(nullptr);
    specs.push_back(layout.spec);
  }
  if (specs.size() > 1 && std::string(out->format_name()) == "openexr") {
    ShareExrPartAttributes(layout.spec, specs);
  }
  // OpenEXR must hear of every part when the file is opened; TIFF takes
  // them one by one, and both accept this call. A system error shows in
  // errno; without one, what the input declared was refused.
  errno = 0;
  const bool opened =
      specs.size() > 1
          ? out->open(path, static_cast<int>(specs.size()), specs.data())
          : out->open(path, specs[0]);
  if (!opened) {
    error = FirstLine(out->geterror(), "could not create the file");
    // Its header is the input's as much as ours.
    if (file != nullptr && errno == 0) {
      error = "what " + FurtherName(file->format, file->subimage, {}) +
              " of '" + file->path + "' declares cannot go into it: " + error;
    }
    OIIO::geterror();
    return false;
  }
  bool ok = true;
  for (size_t i = 0; ok && i < order.size(); ++i) {
    if (i > 0) {
      ok = out->open(path, specs[i], OIIO::ImageOutput::AppendSubimage);
      if (!ok) break;
    }
    const Further* f = order[i];
    if (f == nullptr) {
      ok = WritePixels(*out, first, layout.keepExtras);
      continue;
    }
    if (!f->colour) {
      ok = CopySubimage(*file, f->subimage, *out, inputFault, error);
      if (!ok) return false;
      continue;
    }
    Image part;
    Rendered result;
    if (!ReadImage(file->path, limits, part, error, f->subimage)) {
      error = FurtherName(file->format, f->subimage,
                          part.file ? part.file->spec : OIIO::ImageSpec()) +
              ": " + error;
      inputFault = true;
      return false;
    }
    std::shared_ptr<const FileExtras> partFile = part.file;
    if (!renderFurther(part, f->type, result, error)) return false;
    part = Image();
    result.file = std::move(partFile);
    ok = WritePixels(*out, result, f->layout.keepExtras);
  }
  if (!ok || !out->close()) {
    error = FirstLine(out->geterror(), "could not write the file");
    OIIO::geterror();
    return false;
  }
  return true;
}

}  // namespace host
