/*
 * Decides whether an OpenEXR file holds luminance and chroma, and decodes such a file through
 * OpenEXR's RGBA interface. The test checks the file's kind and header before opening it and
 * answers false when OpenEXR throws. The reader does not repeat those checks; it holds the pixel
 * count to the caller's limit, then fills the image and the description of its file.
 */
#include "host/image_files/luminance_chroma.h"

#include "host/image_files/declared_sizes.h"
#include "platform/files/replace_file.h"

#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfTestFile.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace host {

bool IsLuminanceChroma(const std::string& path) {
  // A FIFO or a device would block the look; a header that declares more
  // than the file holds is refused unopened.
  if (!platform::files::WhyNotRegularFile(path).empty() ||
      !ExrHeaderProblem(path).empty()) {
    return false;
  }
  try {
    if (!Imf::isOpenExrFile(path.c_str())) return false;
    Imf::RgbaInputFile file(path.c_str());
    // Both bits must be set: a file with luminance alone has WRITE_Y but not WRITE_C and gives
    // false.
    return (file.channels() & (Imf::WRITE_Y | Imf::WRITE_C)) ==
           (Imf::WRITE_Y | Imf::WRITE_C);
  } catch (const std::exception&) {
    return false;  // what is wrong with it is said when it is read
  }
}

bool ReadLuminanceChroma(const std::string& path, const ReadLimits& limits,
                         Image& image, std::string& error) {
  try {
    Imf::RgbaInputFile file(path.c_str());
    const Imath::Box2i data = file.dataWindow();
    const Imath::Box2i display = file.displayWindow();
    // Both ends of an OpenEXR window lie inside it, so 0..1919 is 1920 wide. Widening before the
    // subtraction keeps extreme corners from overflowing int.
    const int64_t width = int64_t{data.max.x} - data.min.x + 1;
    const int64_t height = int64_t{data.max.y} - data.min.y + 1;
    if (width <= 0 || height <= 0) {
      error = "has no pixels this tool can render";
      return false;
    }
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    if (pixels > limits.maxPixels) {
      error = "declares " + std::to_string(width) + "x" +
              std::to_string(height) + " pixels, more than the limit of " +
              std::to_string(limits.maxPixels) + " (--max-pixels)";
      return false;
    }
    // With the origin shifted as below, pixel (x, y) lies at base + x + y * width. For a 100-wide
    // window starting at (10, 20) the base is 2010 elements before the buffer, so the window's
    // first pixel lands on index 0.
    std::vector<Imf::Rgba> rgba(pixels);
    // The frame buffer is addressed by the data window's coordinates.
    file.setFrameBuffer(rgba.data() - data.min.x - data.min.y * width, 1,
                        static_cast<size_t>(width));
    file.readPixels(data.min.y, data.max.y);

    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.samples = Samples::Half;
    const bool alpha = (file.channels() & Imf::WRITE_A) != 0;
    image.alpha = alpha ? Alpha::Premultiplied : Alpha::Opaque;
    // Allocate picks the array and its size from samples, width and height, so these are set
    // first.
    image.Allocate();
    for (size_t p = 0; p < pixels; ++p) {
      float* out = &image.floats[p * 4];
      out[0] = rgba[p].r;
      out[1] = rgba[p].g;
      out[2] = rgba[p].b;
      out[3] = alpha ? static_cast<float>(rgba[p].a) : 1.0f;
    }
    auto extras = std::make_shared<FileExtras>();
    OIIO::ImageSpec& spec = extras->spec;
    // Describes the four decoded channels, not the stored ones.
    spec = OIIO::ImageSpec(image.width, image.height, 4, OIIO::TypeDesc::HALF);
    spec.alpha_channel = 3;
    spec.x = data.min.x;
    spec.y = data.min.y;
    spec.full_x = display.min.x;
    spec.full_y = display.min.y;
    spec.full_width = display.max.x - display.min.x + 1;
    spec.full_height = display.max.y - display.min.y + 1;
    spec.attribute("PixelAspectRatio", file.pixelAspectRatio());
    extras->format = "openexr";
    extras->path = path;
    extras->layers = {""};
    image.file = std::move(extras);
    return true;
  } catch (const std::exception& e) {
    error = std::string("its luminance and chroma cannot be read: ") + e.what();
    return false;
  }
}

}  // namespace host
