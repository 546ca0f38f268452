// Writing image files: the rendered picture in the output type's samples
// and alpha, with what the input carried besides it where the type can hold
// it, and a word for what it cannot.
#include "host/image_files/image_io.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "host/image_files/file_channels.h"
#include "host/image_files/lost_fields.h"
#include "host/image_files/oiio_messages.h"

namespace host {
namespace {

namespace fs = std::filesystem;

std::string LowerExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext;
}


}  // namespace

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
      "oiio:subimages", "oiio:ColorSpace:Alpha",
      // Separated (CMYK) input is read as RGB and written so: its inks
      // would make the writer store our RGBA as ink values.
      "tiff:ColorSpace", "tiff:InkSet", "tiff:InkNames", "tiff:NumberOfInks"};
  for (const char* layout : kLayout) {
    if (OIIO::Strutil::iequals(name, layout)) return true;
  }
  return false;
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

// The colour model an ICC profile describes, from its header: "RGB ",
// "GRAY", "CMYK"; "" for a profile too short to say.
std::string ProfileColourSpace(const OIIO::ParamValue& profile) {
  const size_t bytes = profile.type().size() * profile.nvalues();
  if (profile.type().basetype != OIIO::TypeDesc::UINT8 || bytes < 20) {
    return "";
  }
  const auto* data = static_cast<const char*>(profile.data());
  return std::string(data + 16, 4);
}

// The rendered picture is RGBA whatever the input's colour model was: its
// ICC profile stays only where it describes RGB and the output type has a
// place for one (a grey or CMYK profile on RGBA data misleads every reader,
// and libpng refuses it outright).
void KeepMatchingProfile(const std::string& outFormat, OIIO::ImageSpec& spec,
                         std::string& dropped) {
  const OIIO::ParamValue* profile = spec.find_attribute("ICCProfile");
  if (profile == nullptr) return;
  std::string space = ProfileColourSpace(*profile);
  if (space == "RGB " && (outFormat == "png" || outFormat == "tiff")) return;
  spec.erase_attribute("ICCProfile");
  while (!space.empty() && space.back() == ' ') space.pop_back();
  if (space == "RGB" || space.empty()) {
    AppendOnce(dropped, "the ICC profile");
  } else {
    AppendOnce(dropped, "the " + space + " ICC profile (the output is RGB)");
  }
}

// How a rendered image goes into the output: its spec, and whether its
// channels beyond RGBA go along.
struct RenderedLayout {
  OIIO::ImageSpec spec;
  bool keepExtras = false;
  int pictures = 1;  // the part's pictures written, its layers after the first
};

// "view 'right'" for a layer that the file's multiView lists, else
// "layer 'diffuse'".
std::string LayerName(const OIIO::ImageSpec& in, const std::string& layer) {
  const OIIO::ParamValue* views = in.find_attribute("multiView");
  if (views != nullptr && views->type().basetype == OIIO::TypeDesc::STRING) {
    const auto* names = static_cast<const OIIO::ustring*>(views->data());
    const size_t count = views->nvalues() * views->type().numelements();
    for (size_t i = 0; i < count; ++i) {
      if (names[i] == layer) return "view '" + layer + "'";
    }
  }
  return "layer '" + layer + "'";
}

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
  const bool anyChannels = outFormat == "openexr" || outFormat == "tiff";
  RenderedLayout layout;
  layout.keepExtras = extraCount > 0 && anyChannels && (outFloat || !inFloat);
  // Only OpenEXR names its channels: in a TIFF a layer's would be four
  // nameless samples that no reader shows as a picture.
  const int layers =
      file != nullptr ? std::max<int>(1, static_cast<int>(file->layers.size()))
                      : 1;
  layout.pictures = outFormat == "openexr" ? layers : 1;
  const int channels =
      4 * layout.pictures +
      (layout.keepExtras ? static_cast<int>(extraCount) : 0);
  OIIO::ImageSpec& spec = layout.spec;
  spec = OIIO::ImageSpec(width, height, channels, type);
  spec.alpha_channel = 3;
  // Without this OpenImageIO takes our straight pixels for premultiplied
  // ones and divides them by alpha again (PNG, Targa) or marks them
  // associated (TIFF).
  if (alpha == Alpha::Straight) spec.attribute("oiio:UnassociatedAlpha", 1);
  if (file == nullptr) return layout;
  const OIIO::ImageSpec& in = file->spec;
  for (int p = 0; p < layers && !file->layers.empty(); ++p) {
    if (p >= layout.pictures) {
      AppendOnce(dropped, LayerName(in, file->layers[p]));
      continue;
    }
    for (int c = 0; c < 4; ++c) {
      spec.channelnames[4 * p + c] = LayerChannel(file->layers[p], c);
    }
  }
  // Where the pixels sit in the frame: an element keeps its place when
  // comped over its plate.
  spec.x = in.x;
  spec.y = in.y;
  spec.full_x = in.full_x;
  spec.full_y = in.full_y;
  spec.full_width = in.full_width;
  spec.full_height = in.full_height;
  // Whether the output type kept the windows is found by reading it back.
  // PNG and Targa have no place for it here; the picture would show
  // turned against its input.
  if (in.get_int_attribute("Orientation", 1) != 1 &&
      (outFormat == "png" || outFormat == "targa")) {
    AppendOnce(dropped, "the orientation");
  }
  const bool sameType = outFormat == file->format;
  KeepAttributes(in, sameType, spec);
  KeepMatchingProfile(outFormat, spec, dropped);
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
      spec.channelnames[4 * layout.pictures + e] = name;
    } else {
      AppendOnce(dropped, "channel " + name);
    }
  }
  if (layout.keepExtras && !in.channelformats.empty() &&
      out.supports("channelformats")) {
    spec.channelformats.assign(4 * layout.pictures, type);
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
                size_t stride, size_t firstChannel) {
  const size_t n = file.extraChannels.size();
  const bool fromFloats = !file.extraFloats.empty();
  const float max =
      file.spec.format == OIIO::TypeDesc::UINT8 ? 255.0f : 65535.0f;
  for (size_t p = 0; p < count; ++p) {
    T* to = out + p * stride + firstChannel;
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

// Writes the pixels of `picture` (RGBA, those of its part's further
// `layers` after it, and its extra channels when the layout keeps them)
// into the open subimage a band of rows at a time, then releases them: the
// file's layout is never held for the whole frame.
bool WritePixels(OIIO::ImageOutput& out, Rendered& picture,
                 std::vector<Rendered>& layers, bool keepExtras) {
  const FileExtras* file = picture.file.get();
  const size_t extraCount = keepExtras ? file->extraChannels.size() : 0;
  const size_t colour = 4 * (1 + layers.size());
  const size_t channels = colour + extraCount;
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
    for (size_t k = 0; k < layers.size(); ++k) {
      layers[k].rows(first, end, band.data() + 4 * (k + 1) * type.size(),
                     channels);
    }
    if (extraCount > 0) {
      const size_t firstPixel = static_cast<size_t>(first) * width;
      const size_t count = static_cast<size_t>(end - first) * width;
      if (type == OIIO::TypeDesc::FLOAT) {
        FillExtras(*file, firstPixel, count,
                   reinterpret_cast<float*>(band.data()), channels, colour);
      } else if (type == OIIO::TypeDesc::UINT16) {
        FillExtras(*file, firstPixel, count,
                   reinterpret_cast<uint16_t*>(band.data()), channels, colour);
      } else {
        FillExtras(*file, firstPixel, count,
                   reinterpret_cast<uint8_t*>(band.data()), channels, colour);
      }
    }
    // Rows count from the data window's top.
    const int top = out.spec().y;
    ok = out.write_scanlines(top + first, top + end, 0, type, band.data());
  }
  picture = Rendered();
  layers.clear();
  return ok;
}

// Renders the further layers of `lead`'s part or page that `layout` keeps,
// in `lead`'s samples and alpha, into `layers`.
bool RenderLayers(const Rendered& lead, const RenderedLayout& layout,
                  const std::string& typePath, const ReadLimits& limits,
                  const RenderFurther& renderFurther,
                  std::vector<Rendered>& layers, bool& inputFault,
                  std::string& error) {
  const FileExtras& file = *lead.file;
  OutputType type;
  type.extension = typePath;
  type.samples = lead.samples;
  type.alpha = lead.alpha;
  for (int k = 1; k < layout.pictures; ++k) {
    Image image;
    if (!ReadImage(file.path, limits, image, error, file.subimage, k)) {
      error = FurtherName(file.format, file.subimage, file.spec) + ", " +
              LayerName(file.spec, file.layers[k]) + ": " + error;
      inputFault = true;
      return false;
    }
    Rendered result;
    if (!renderFurther(image, type, result, error)) return false;
    layers.push_back(std::move(result));
  }
  return true;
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
// own: every part takes those of the rendered picture, and a part whose own
// differed is named in `dropped` with what it lost (`names` in the order of
// `specs`). Each part keeps its own data window, and so its own size.
void ShareExrPartAttributes(const OIIO::ImageSpec& lead,
                            std::vector<OIIO::ImageSpec>& specs,
                            const std::vector<std::string>& names,
                            std::string& dropped) {
  struct Shared {
    const char* name;
    const char* said;
  };
  static const Shared kShared[] = {
      {"PixelAspectRatio", "pixel aspect ratio"},
      {"smpte:TimeCode", "timecode"},
      {"chromaticities", "chromaticities"}};
  for (size_t i = 0; i < specs.size(); ++i) {
    OIIO::ImageSpec& spec = specs[i];
    spec.full_x = lead.full_x;
    spec.full_y = lead.full_y;
    spec.full_z = lead.full_z;
    spec.full_width = lead.full_width;
    spec.full_height = lead.full_height;
    spec.full_depth = lead.full_depth;
    for (const Shared& shared : kShared) {
      const OIIO::ParamValue* own = spec.find_attribute(shared.name);
      const OIIO::ParamValue* p = lead.find_attribute(shared.name);
      const bool differs =
          own != nullptr &&
          (p == nullptr || spec.metadata_val(*own) != lead.metadata_val(*p));
      if (differs) AppendOnce(dropped, names[i] + "'s " + shared.said);
      if (p != nullptr) {
        spec.attribute(shared.name, p->type(), p->data());
      } else {
        spec.erase_attribute(shared.name);
      }
    }
    // Without one, OpenImageIO derives the ratio from each part's
    // resolution, and parts from pages of several scanners disagree.
    if (spec.find_attribute("PixelAspectRatio") == nullptr) {
      spec.attribute("PixelAspectRatio", 1.0f);
    }
  }
}

// Opens the input at each further subimage and decides how it goes into
// `out`. Returns false when the input cannot be read again.
bool PlanFurther(const FileExtras& file, const std::string& typePath,
                 OIIO::ImageOutput& out, std::vector<Further>& further,
                 WriteNotes& notes, std::string& error) {
  std::string& dropped = notes.dropped;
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
      AppendOnce(dropped, FurtherName(file.format, k, spec));
      continue;
    }
    for (const std::string& why : FindPictures(spec).notPictures) {
      AppendOnce(notes.unrendered, FurtherName(file.format, k, spec) + ", " + why);
    }
    Further f;
    f.subimage = k;
    f.colour = HasColour(spec) && !spec.deep;
    if (f.colour) {
      ImageInfo info;
      Describe(spec, file.format, FindPictures(spec).layers[0], info);
      std::string why;
      if (!ChooseOutputType(typePath, info.samples, info.alpha, f.type, why)) {
        error = why;
        return false;
      }
      FileExtras header;
      header.spec = spec;
      header.format = file.format;
      header.extraChannels = MapChannels(spec, 0).extra;
      for (const ColourLayer& l : FindPictures(spec).layers) {
        header.layers.push_back(l.name);
      }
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
                const RenderFurther& renderFurther, WriteNotes& notes,
                bool& inputFault, std::string& error) {
  notes = WriteNotes();
  QuietLibrary();
  std::string& dropped = notes.dropped;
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
  if (file != nullptr) {
    for (const std::string& why : file->notPictures) AppendOnce(notes.unrendered, why);
  }
  std::vector<Further> further;
  if (file != nullptr && file->subimages > 1 &&
      !PlanFurther(*file, typePath, *out, further, notes, error)) {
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
    std::vector<std::string> names;
    for (const Further* f : order) {
      names.push_back(f == nullptr
                          ? FurtherName(file->format, file->subimage, file->spec)
                          : FurtherName(file->format, f->subimage, f->layout.spec));
    }
    ShareExrPartAttributes(layout.spec, specs, names, dropped);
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
    std::vector<Rendered> layers;
    if (f == nullptr) {
      if (!RenderLayers(first, layout, typePath, limits, renderFurther, layers,
                        inputFault, error)) {
        return false;
      }
      ok = WritePixels(*out, first, layers, layout.keepExtras);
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
    if (!RenderLayers(result, f->layout, typePath, limits, renderFurther,
                      layers, inputFault, error)) {
      return false;
    }
    ok = WritePixels(*out, result, layers, f->layout.keepExtras);
  }
  if (!ok || !out->close()) {
    error = FirstLine(out->geterror(), "could not write the file");
    OIIO::geterror();
    return false;
  }
  if (file != nullptr) {
    const auto at = std::find(order.begin(), order.end(), nullptr);
    NameLostFields(file->spec, path, static_cast<int>(at - order.begin()),
                   dropped);
  }
  return true;
}

}  // namespace host
