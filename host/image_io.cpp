/*
 * Reads image files into four-channel images through OpenImageIO, chooses the sample type and
 * alpha convention of an output file, and writes images out. Reading keeps the stored values and
 * records their convention, so that conversion is left to others. ChooseOutputType settles what a
 * file will hold from its extension and the input; WriteImage then trusts the image to be in that
 * form already. Failures return false with a short message in `error`.
 */
#include "host/image_io.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

namespace host {
namespace {

namespace fs = std::filesystem;

// Keeps the dot and lowers the case, so "A.TIF" gives ".tif". The lambda takes unsigned char
// because tolower is undefined for negative values, which bytes above 127 can be as plain char.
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

}  // namespace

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

const char* AlphaName(Alpha alpha) {
  switch (alpha) {
    case Alpha::Opaque:
      return "opaque";
    case Alpha::Straight:
      return "straight";
    case Alpha::Premultiplied:
      return "premultiplied";
  }
  return "?";
}

void Image::Allocate() {
  // The cast makes the whole product size_t. At 40000 x 30000 the four-channel count is 4.8
  // billion, beyond a 32-bit int.
  const size_t n = static_cast<size_t>(width) * height * 4;
  // Fills one array and empties the other, so an image used again keeps no samples of its earlier
  // type.
  if (IsFloat()) {
    floats.assign(n, 0.0f);
    ints.clear();
  } else {
    ints.assign(n, 0);
    floats.clear();
  }
}

bool ReadImage(const std::string& path, Image& image, std::string& error) {
  std::error_code ec;
  // The overloads taking an error code do not throw on a file system error; a path that cannot be
  // examined is reported as missing.
  if (!fs::exists(path, ec)) {
    error = "no such file";
    return false;
  }
  if (fs::is_directory(path, ec)) {
    error = "is a folder, not an image";
    return false;
  }
  // Ask for the stored values: without the hint OpenImageIO premultiplies
  // straight alpha on reading.
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path, &config);
  if (!in) {
    error = OiioError("not an image file this tool reads");
    return false;
  }
  const OIIO::ImageSpec spec = in->spec();
  if (spec.deep) {
    error = "deep images are not supported";
    return false;
  }
  if (spec.width <= 0 || spec.height <= 0 || spec.depth > 1 ||
      spec.nchannels < 1) {
    error = "has no pixels this tool can render";
    return false;
  }
  const int channels = spec.nchannels;
  // An alpha index outside the file's channels counts as no alpha, marked by -1.
  const int alphaChannel =
      spec.alpha_channel >= 0 && spec.alpha_channel < channels
          ? spec.alpha_channel
          : -1;

  image.width = spec.width;
  image.height = spec.height;
  image.samples = SamplesOf(spec.format);
  if (alphaChannel < 0) {
    image.alpha = Alpha::Opaque;
  } else if (spec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0 ||
             AlwaysStraight(in->format_name())) {
    image.alpha = Alpha::Straight;
  } else {
    image.alpha = Alpha::Premultiplied;
  }

  // Half files are read as float, since the image keeps them in its float array; image.samples
  // still says Half for choosing the output.
  const OIIO::TypeDesc readType =
      image.IsFloat() ? OIIO::TypeDesc::FLOAT
      : image.samples == Samples::U8 ? OIIO::TypeDesc::UINT8
                                     : OIIO::TypeDesc::UINT16;
  const size_t pixels = static_cast<size_t>(spec.width) * spec.height;
  // Holds every channel of the file, even those dropped below: 100 x 100 pixels of five float
  // channels take 200000 bytes.
  std::vector<std::byte> raw(pixels * channels * readType.size());
  if (!in->read_image(0, 0, 0, channels, readType, raw.data())) {
    error = FirstLine(in->geterror(),
                      "could not read the pixels (damaged file?)");
    // Close and take every message now: OpenImageIO prints messages
    // nobody took when the program ends.
    in->close();
    OIIO::geterror();
    return false;
  }
  in->close();

  // Grey files repeat their one channel; colour files take the first three.
  const int red = 0;
  // Below three channels all colour comes from channel 0, so a grey and alpha file gives grey
  // three times and its second channel as alpha. Pixel 3 of such a file starts at sample 6.
  const int green = channels >= 3 ? 1 : 0;
  const int blue = channels >= 3 ? 2 : 0;
  const int source[3] = {red, green, blue};
  image.Allocate();
  for (size_t p = 0; p < pixels; ++p) {
    const size_t in0 = p * channels;
    for (int c = 0; c < 4; ++c) {
      // A negative source happens only for absent alpha, which is filled with full scale: 1.0, 255
      // or 65535.
      const int from = c < 3 ? source[c] : alphaChannel;
      if (image.IsFloat()) {
        const float* f = reinterpret_cast<const float*>(raw.data());
        image.floats[p * 4 + c] = from < 0 ? 1.0f : f[in0 + from];
      } else if (image.samples == Samples::U8) {
        const auto* u = reinterpret_cast<const uint8_t*>(raw.data());
        image.ints[p * 4 + c] = from < 0 ? 255 : u[in0 + from];
      } else {
        const auto* u = reinterpret_cast<const uint16_t*>(raw.data());
        image.ints[p * 4 + c] = from < 0 ? 65535 : u[in0 + from];
      }
    }
  }
  return true;
}

bool ChooseOutputType(const std::string& path, Samples inputSamples,
                      Alpha inputAlpha, OutputType& type, std::string& error) {
  const std::string ext = LowerExtension(path);
  // Set before the type is checked, so it is filled in even when the choice fails.
  type.extension = ext;
  const bool inputInt =
      inputSamples == Samples::U8 || inputSamples == Samples::U16;
  if (ext == ".png") {
    // Only 8-bit input stays at 8 bits; half and float input become 16-bit integers.
    type.samples = inputSamples == Samples::U8 ? Samples::U8 : Samples::U16;
    type.alpha = Alpha::Straight;
  } else if (ext == ".tif" || ext == ".tiff") {
    // Integer input keeps its depth, while half is widened to float. Opaque input falls to
    // Straight below.
    type.samples = inputInt ? inputSamples : Samples::Float;
    // TIFF says which convention it holds; keep the input's.
    type.alpha = inputAlpha == Alpha::Premultiplied ? Alpha::Premultiplied
                                                    : Alpha::Straight;
  } else if (ext == ".exr") {
    // Integer input is written as float; only half input gives a half file.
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

bool WriteImage(const std::string& path, const std::string& typePath,
                const Image& image, std::string& error) {
  // The format comes from typePath, while the data goes to `path`. This lets a file be written
  // under a temporary name whose ending says nothing of its type.
  auto out = OIIO::ImageOutput::create(typePath);
  if (!out) {
    error = OiioError("unknown output type");
    return false;
  }
  OIIO::TypeDesc type = OIIO::TypeDesc::UINT8;
  switch (image.samples) {
    case Samples::U8:
      type = OIIO::TypeDesc::UINT8;
      break;
    case Samples::U16:
      type = OIIO::TypeDesc::UINT16;
      break;
    case Samples::Half:
      type = OIIO::TypeDesc::HALF;
      break;
    case Samples::Float:
      type = OIIO::TypeDesc::FLOAT;
      break;
  }
  // This is the type stored in the file. Half images are handed over as float below and narrowed
  // by the library.
  OIIO::ImageSpec spec(image.width, image.height, 4, type);
  spec.alpha_channel = 3;
  // Without this OpenImageIO takes our straight pixels for premultiplied
  // ones and divides them by alpha again (PNG, Targa) or marks them
  // associated (TIFF).
  if (image.alpha == Alpha::Straight) {
    spec.attribute("oiio:UnassociatedAlpha", 1);
  }
  if (!out->open(path, spec)) {
    error = FirstLine(out->geterror(), "could not create the file");
    // Takes the global message too, so that it is not printed when the program ends.
    OIIO::geterror();
    return false;
  }
  bool ok;
  if (image.IsFloat()) {
    ok = out->write_image(OIIO::TypeDesc::FLOAT, image.floats.data());
  } else if (image.samples == Samples::U8) {
    // The image keeps 8-bit samples in 16-bit elements, so they are narrowed to bytes to match the
    // type named in the call.
    std::vector<uint8_t> bytes(image.ints.begin(), image.ints.end());
    ok = out->write_image(OIIO::TypeDesc::UINT8, bytes.data());
  } else {
    ok = out->write_image(OIIO::TypeDesc::UINT16, image.ints.data());
  }
  // Closing can fail as well, as it may write out what is still buffered, so success is known only
  // after it. When writing has already failed, close is not called here.
  if (!ok || !out->close()) {
    error = FirstLine(out->geterror(), "could not write the file");
    OIIO::geterror();
    return false;
  }
  return true;
}

}  // namespace host
