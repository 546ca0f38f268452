// Image files in and out of the simulated host, through OpenImageIO, with
// each file type's alpha convention kept as the file states it.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace host {

enum class Samples { U8, U16, Half, Float };
enum class Alpha { Opaque, Straight, Premultiplied };

// A vector whose new elements are left uninitialised: image buffers are
// written in full right after they are sized, and zero-filling gigabytes
// first costs as much as the write.
template <typename T>
struct NoFill : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = NoFill<U>;
  };
  NoFill() = default;
  template <typename U>
  NoFill(const NoFill<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <typename T>
using Buffer = std::vector<T, NoFill<T>>;

// What a file holds besides the RGBA the effect renders, carried to the
// output untouched: its header (windows, metadata, channel names and
// formats), the samples of its channels beyond RGBA, in the image's own
// sample type, `extraChannels` per pixel, and where to find its further
// subimages.
struct FileExtras {
  OIIO::ImageSpec spec;
  std::string format;               // OpenImageIO's name: "openexr", "tiff"
  std::vector<int> extraChannels;   // their indices in `spec`
  std::string path;                 // the file, for its further subimages
  int subimage = 0;                 // which of them this is
  int layer = 0;                    // which picture of it (see `layers`)
  // The names of the pictures the part or page holds, its unlayered one
  // ("") first: "left.R" is the layer "left". Rendered one by one.
  std::vector<std::string> layers;
  // Channel groups that name colour without being a picture, copied as
  // they are: "layer 'x' (R and G without B)".
  std::vector<std::string> notPictures;
  int subimages = 1;                // parts of an OpenEXR, pages of a TIFF
  Buffer<uint16_t> extraInts;
  Buffer<float> extraFloats;
};

// A picture in memory: RGBA, top row first. Integer files keep their integer
// values (0..255 or 0..65535) in `ints`; half and float files keep floats in
// `floats`. A file without alpha gets full alpha and Alpha::Opaque.
struct Image {
  int width = 0, height = 0;
  Samples samples = Samples::U8;
  Alpha alpha = Alpha::Opaque;
  Buffer<uint16_t> ints;
  Buffer<float> floats;
  // Set for images read from a file.
  std::shared_ptr<const FileExtras> file;

  bool IsFloat() const {
    return samples == Samples::Half || samples == Samples::Float;
  }
  // 255 or 65535 for integer images, 0 for float ones.
  uint32_t IntMax() const {
    return samples == Samples::U8 ? 255 : samples == Samples::U16 ? 65535 : 0;
  }
  // Sizes `ints` or `floats` for width x height x 4, contents unset.
  void Allocate();
};

// What a file may declare before we believe it. A damaged header can claim
// any size; we refuse it before allocating rather than ask for terabytes.
struct ReadLimits {
  uint64_t maxPixels = uint64_t{1} << 28;
};

// The most pixels a frame can have here: its RGBA floats must be
// addressable. A larger --max-pixels would mean no limit at all.
inline constexpr uint64_t kAddressablePixels =
    static_cast<uint64_t>(PTRDIFF_MAX) / (4 * sizeof(float));

// What a file's header says, checked against the limits and the file's own
// length.
struct ImageInfo {
  int width = 0, height = 0;
  Samples samples = Samples::U8;
  Alpha alpha = Alpha::Opaque;
};

// Opens a file and checks the header of its first part or page with a
// picture without reading pixels. On failure
// returns false with `error` saying what is wrong with the file (without its
// name).
bool ProbeImage(const std::string& path, const ReadLimits& limits,
                ImageInfo& info, std::string& error);

// Reads one picture of a file (its first part or page, or a further one;
// the first picture of it, or its further layer `layer`), with the same
// checks as ProbeImage. A part or page whose channels name no picture is
// refused, with `error` saying why.
bool ReadImage(const std::string& path, const ReadLimits& limits,
               Image& image, std::string& error, int subimage = 0,
               int layer = 0);

// Whether a part or page holds a picture for the effect (channels named
// red, green and blue, or grey, in one layer) rather than data such as
// depth, normals or motion vectors.
bool HasColour(const OIIO::ImageSpec& spec);

// The first part or page of a file that holds a picture, the one a render
// starts from: depth or other data may come before it. 0 when none does
// (or the file cannot be read), so that the first is rendered as it is.
int FirstWithColour(const std::string& path);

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

// A rendered picture on its way into a file: its size, the samples and
// alpha of the output type, what its input file carried, and where its
// pixels come from. `rows` fills rows [firstRow, endRow) with RGBA, top row
// first, each pixel `stride` samples after the last so that the file's
// further channels fit between them: bytes for Samples::U8, 16-bit
// integers for U16, floats for Half and Float.
struct Rendered {
  int width = 0, height = 0;
  Samples samples = Samples::U8;
  Alpha alpha = Alpha::Straight;
  std::shared_ptr<const FileExtras> file;
  std::function<void(int firstRow, int endRow, void* out, size_t stride)> rows;
};

// Renders a further part or page with colour (read as ReadImage reads it)
// into `result`, in the samples and alpha of `type`. May throw, as the
// render does.
using RenderFurther = std::function<bool(Image& image, const OutputType& type,
                                         Rendered& result, std::string& error)>;

// What a written file leaves out of its input, or keeps only as a copy,
// each a list for one warning ("" when nothing).
struct WriteNotes {
  std::string dropped;     // "the display window, channel Z, the ICC profile"
  std::string unrendered;  // "layer 'x' (R and G without B)"
};

// Writes `picture` as the type of `typePath` into the file `path`, which
// may be a temporary name whose extension says nothing; its rows are asked
// for band by band as they are written. What `picture.file` carries goes
// along where the type can hold it: the further pictures of its part
// (layers, views) and the input's further parts or pages follow, those with
// colour through `renderFurther`, the others copied unchanged. `notes` say
// what is left out or copied although it names colour. The picture is
// released once written, so that a further part renders in its place. A
// failure to read the input's further parts sets `inputFault`, and `error`
// then names the part or page.
bool WriteImage(const std::string& path, const std::string& typePath,
                Rendered&& picture, const ReadLimits& limits,
                const RenderFurther& renderFurther, WriteNotes& notes,
                bool& inputFault, std::string& error);

}  // namespace host
