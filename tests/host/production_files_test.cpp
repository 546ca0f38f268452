// doreza render on files laid out as production tools write them: which
// channels are a picture (by name, not position), stereo views, CMYK and
// grey inputs with colour profiles, and every loss named in one warning.

#include <gtest/gtest.h>

#include <ImfRgbaFile.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/host/render_cli_fixture.h"

namespace {

using namespace rendercli;

// One subimage to write: its header and float samples (any count of
// channels, interleaved).
struct Sub {
  OIIO::ImageSpec spec;
  std::vector<float> samples;
};

OIIO::ImageSpec Spec(std::vector<std::string> names,
                     OIIO::TypeDesc type = OIIO::TypeDesc::HALF,
                     const char* partName = nullptr) {
  OIIO::ImageSpec spec(8, 4, static_cast<int>(names.size()), type);
  spec.channelnames = std::move(names);
  const auto a = std::find(spec.channelnames.begin(), spec.channelnames.end(), "A");
  spec.alpha_channel = a == spec.channelnames.end()
                           ? -1
                           : static_cast<int>(a - spec.channelnames.begin());
  if (partName != nullptr) spec.attribute("name", partName);
  return spec;
}

// Values unlike each other in every channel, negatives and values above 1
// among them, as normals and positions hold.
std::vector<float> Samples(const OIIO::ImageSpec& spec, float seed) {
  std::vector<float> v(spec.image_pixels() * spec.nchannels);
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = seed * static_cast<float>(i % 11) / 8.0f - 0.25f;
  }
  return v;
}

void WriteSubs(const std::string& path, const std::vector<Sub>& subs) {
  std::vector<OIIO::ImageSpec> specs;
  for (const Sub& s : subs) specs.push_back(s.spec);
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out);
  ASSERT_TRUE(specs.size() == 1
                  ? out->open(path, specs[0])
                  : out->open(path, static_cast<int>(specs.size()), specs.data()))
      << out->geterror();
  for (size_t i = 0; i < subs.size(); ++i) {
    if (i > 0) {
      ASSERT_TRUE(out->open(path, specs[i], OIIO::ImageOutput::AppendSubimage))
          << out->geterror();
    }
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, subs[i].samples.data()))
        << out->geterror();
  }
  ASSERT_TRUE(out->close());
}

// A subimage as stored: header, and the samples of the named channels in
// their own types (all channels when none are named).
struct Stored {
  OIIO::ImageSpec spec;
  std::vector<unsigned char> bytes;
};

Stored ReadChannels(const std::string& path, int subimage,
                    const std::vector<std::string>& names = {}) {
  Stored s;
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path, &config);
  EXPECT_TRUE(in) << path;
  if (!in || !in->seek_subimage(subimage, 0)) return s;
  s.spec = in->spec();
  std::vector<int> channels;
  for (const std::string& n : names) {
    channels.push_back(s.spec.channelindex(n));
    EXPECT_GE(channels.back(), 0) << n << " in " << path;
    if (channels.back() < 0) return s;
  }
  if (names.empty()) {
    for (int c = 0; c < s.spec.nchannels; ++c) channels.push_back(c);
  }
  const size_t pixels = s.spec.image_pixels();
  for (int c : channels) {
    const OIIO::TypeDesc type = s.spec.channelformat(c);
    std::vector<unsigned char> one(pixels * type.size());
    EXPECT_TRUE(in->read_image(subimage, 0, c, c + 1, type, one.data()));
    s.bytes.insert(s.bytes.end(), one.begin(), one.end());
  }
  return s;
}

// An ICC profile header that readers accept, for the colour model `space`
// ("RGB ", "GRAY", "CMYK").
std::vector<unsigned char> IccProfile(const char* space) {
  std::vector<unsigned char> icc(132, 0);
  const auto put = [&icc](size_t at, const char* four) {
    std::copy_n(four, 4, icc.begin() + static_cast<std::ptrdiff_t>(at));
  };
  icc[3] = 132;
  icc[8] = 2;
  icc[9] = 0x10;
  put(12, std::string(space) == "CMYK" ? "prtr" : "mntr");
  put(16, space);
  put(20, "XYZ ");
  put(36, "acsp");
  icc[70] = 0xF6;  // D50
  icc[71] = 0xD6;
  icc[73] = 0x01;
  icc[78] = 0xD3;
  icc[79] = 0x2D;
  return icc;
}

void AttachProfile(OIIO::ImageSpec& spec, const char* space) {
  const std::vector<unsigned char> icc = IccProfile(space);
  spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, icc.size()),
                 icc.data());
}

class ProductionFiles : public RenderCliTest {
 protected:
  // Renders `in` to `out`, expecting success; the tool's output.
  std::string Render(const std::string& in, const std::string& out,
                     const std::string& options = "") {
    const ToolRun run = Doreza(At(in) + " " + At(out) + options);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("OIIO"), std::string::npos) << run.out;
    EXPECT_LE(ToolLines(run.out), 1) << run.out;
    return run.out;
  }

  // The pixels `layer` of `file` renders to when it is a file's only
  // picture: the reference for a layer rendered in its place.
  std::vector<unsigned char> RenderedAlone(const std::string& file,
                                           int subimage,
                                           const std::string& layer) {
    const std::string dot = layer.empty() ? "" : layer + ".";
    const Stored stored = ReadChannels(
        At(file), subimage, {dot + "R", dot + "G", dot + "B", dot + "A"});
    OIIO::ImageSpec spec = Spec({"R", "G", "B", "A"});
    std::vector<float> rgba(spec.image_pixels() * 4);
    const auto* halves = reinterpret_cast<const uint16_t*>(stored.bytes.data());
    const size_t pixels = spec.image_pixels();
    for (size_t p = 0; p < pixels; ++p) {
      for (int c = 0; c < 4; ++c) {
        OIIO::convert_pixel_values(OIIO::TypeDesc::HALF, &halves[c * pixels + p],
                                   OIIO::TypeDesc::FLOAT, &rgba[p * 4 + c], 1);
      }
    }
    const std::string alone = "alone-" + layer + std::to_string(subimage) + ".exr";
    WriteSubs(At(alone), {{spec, rgba}});
    Render(alone, "alone-out.exr");
    return ReadChannels(At("alone-out.exr"), 0, {"R", "G", "B", "A"}).bytes;
  }
};

// Parts and layers are pictures by their channels' names: normals,
// positions and vectors come back byte for byte wherever they stand, each
// layer with colour is rendered as it would be alone.
TEST_F(ProductionFiles, ColourIsFoundByName) {
  const std::vector<std::string> rgba{"R", "G", "B", "A"};
  const OIIO::ImageSpec normals =
      Spec({"N.X", "N.Y", "N.Z"}, OIIO::TypeDesc::FLOAT, "normals");
  const OIIO::ImageSpec beauty = Spec(rgba, OIIO::TypeDesc::HALF, "beauty");
  // Normals first, as some renderers order their parts.
  WriteSubs(At("parts.exr"), {{normals, Samples(normals, 1.3f)},
                              {beauty, Samples(beauty, 0.9f)}});
  Render("parts.exr", "parts-out.exr");
  EXPECT_EQ(ReadChannels(At("parts-out.exr"), 0).bytes,
            ReadChannels(At("parts.exr"), 0).bytes);
  EXPECT_EQ(ReadChannels(At("parts-out.exr"), 1, rgba).bytes,
            RenderedAlone("parts.exr", 1, ""));

  // One part: a beauty, a diffuse layer, positions and motion vectors.
  const OIIO::ImageSpec layered =
      Spec({"R", "G", "B", "A", "diffuse.R", "diffuse.G", "diffuse.B",
            "diffuse.A", "P.X", "P.Y", "P.Z", "motion.X", "motion.Y"});
  WriteSubs(At("layered.exr"), {{layered, Samples(layered, 1.1f)}});
  Render("layered.exr", "layered-out.exr");
  const std::vector<std::string> data{"P.X", "P.Y", "P.Z", "motion.X",
                                      "motion.Y"};
  EXPECT_EQ(ReadChannels(At("layered-out.exr"), 0, data).bytes,
            ReadChannels(At("layered.exr"), 0, data).bytes);
  EXPECT_EQ(ReadChannels(At("layered-out.exr"), 0, rgba).bytes,
            RenderedAlone("layered.exr", 0, ""));
  EXPECT_EQ(ReadChannels(At("layered-out.exr"), 0,
                         {"diffuse.R", "diffuse.G", "diffuse.B", "diffuse.A"})
                .bytes,
            RenderedAlone("layered.exr", 0, "diffuse"));
  // A TIFF has no names for a layer's channels: the layer is named instead.
  EXPECT_NE(Render("layered.exr", "layered.tif").find("leaves out layer 'diffuse' of"),
            std::string::npos);
}

// Channel names that promise a picture the channels cannot make: copied as
// they are and named, or refused when nothing else is a picture; never a
// guess, and nothing written on a refusal.
TEST_F(ProductionFiles, LyingNamesAreCopiedOrRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> channels;
    std::vector<OIIO::TypeDesc> formats;  // per channel, or none
    const char* said;                     // in the warning or the refusal
    bool refused;
  };
  const OIIO::TypeDesc h = OIIO::TypeDesc::HALF, f = OIIO::TypeDesc::FLOAT;
  const Case cases[] = {
      {"only-rg", {"R", "G", "B", "A", "spec.R", "spec.G"}, {},
       "copies layer 'spec' (R, G without B) unrendered", false},
      {"one-r", {"R", "G", "B", "A", "mask.R"}, {},
       "copies layer 'mask' (R without G) unrendered", false},
      {"mixed", {"R", "G", "B", "A", "x.R", "x.G", "x.B"}, {h, h, h, h, h, f, h},
       "copies layer 'x' (R, G and B of different types) unrendered", false},
      {"mixed-only", {"R", "G", "B"}, {h, f, h},
       "the unlayered channels (R, G and B of different types)", true},
      {"depth-only", {"Z"}, {}, "no channels named R, G and B, or Y", true},
      {"vectors-only", {"N.X", "N.Y", "N.Z"}, {}, "(it holds N.X, N.Y, N.Z)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OIIO::ImageSpec spec = Spec(c.channels);
    spec.channelformats = c.formats;
    const std::string in = std::string(c.name) + ".exr";
    const std::string out = std::string(c.name) + "-out.exr";
    WriteSubs(At(in), {{spec, Samples(spec, 1.0f)}});
    const ToolRun run = Doreza(At(in) + " " + At(out));
    EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
    EXPECT_EQ(ToolLines(run.out), 1) << run.out;
    if (c.refused) {
      EXPECT_EQ(run.status, 2) << run.out;
      EXPECT_FALSE(fs::exists(At(out)));
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::string> copied(c.channels.begin() + 4, c.channels.end());
    EXPECT_EQ(ReadChannels(At(out), 0, copied).bytes,
              ReadChannels(At(in), 0, copied).bytes);
  }
}

// A stereo file (the default view unlayered, the other as its layer, as
// OpenEXR's multi-view files are): both eyes rendered alike, or the one a
// type cannot hold named.
TEST_F(ProductionFiles, EveryViewIsRendered) {
  OIIO::ImageSpec spec = Spec({"R", "G", "B", "A", "right.R", "right.G",
                               "right.B", "right.A"});
  const char* views[] = {"left", "right"};
  spec.attribute("multiView", OIIO::TypeDesc(OIIO::TypeDesc::STRING, 2), views);
  WriteSubs(At("stereo.exr"), {{spec, Samples(spec, 1.0f)}});
  Render("stereo.exr", "stereo-out.exr");
  EXPECT_EQ(ReadChannels(At("stereo-out.exr"), 0, {"R", "G", "B", "A"}).bytes,
            RenderedAlone("stereo.exr", 0, ""));
  EXPECT_EQ(ReadChannels(At("stereo-out.exr"), 0,
                         {"right.R", "right.G", "right.B", "right.A"})
                .bytes,
            RenderedAlone("stereo.exr", 0, "right"));
  EXPECT_EQ(ReadChannels(At("stereo-out.exr"), 0)
                .spec.find_attribute("multiView")
                ->get_string(),
            "\"left\", \"right\"");
  EXPECT_NE(Render("stereo.exr", "stereo.png")
                .find("leaves out view 'right', the list of views"),
            std::string::npos);

  // Multi-part stereo: a part for each eye, each saying its view.
  std::vector<Sub> eyes;
  for (const char* view : views) {
    OIIO::ImageSpec eye = Spec({"R", "G", "B", "A"}, OIIO::TypeDesc::HALF, view);
    eye.attribute("view", view);
    eyes.push_back({eye, Samples(eye, view[0] == 'l' ? 1.0f : 0.6f)});
  }
  WriteSubs(At("eyes.exr"), eyes);
  Render("eyes.exr", "eyes-out.exr");
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(ReadChannels(At("eyes-out.exr"), k, {"R", "G", "B", "A"}).bytes,
              RenderedAlone("eyes.exr", k, ""));
    EXPECT_EQ(ReadChannels(At("eyes-out.exr"), k).spec.get_string_attribute("view"),
              views[k]);
  }
  EXPECT_NE(Render("eyes.exr", "eyes.png")
                .find("leaves out part 2 'right' (view 'right') of"),
            std::string::npos);
}

// CMYK comes back as RGB(A), the values it renders to as an RGB file of
// the same colours; a profile stays only where it describes the RGBA
// written, else it is dropped and named. PNG output never fails for it.
TEST_F(ProductionFiles, ColourModelsAndProfiles) {
  OIIO::ImageSpec rgb = Spec({"R", "G", "B"}, OIIO::TypeDesc::UINT8);
  const std::vector<float> colours{1, 0, 0,  0, 1, 0,  0, 0, 1,  1, 1, 1};
  std::vector<float> samples;
  for (int i = 0; i < 8; ++i) {
    samples.insert(samples.end(), colours.begin(), colours.end());
  }
  WriteSubs(At("rgb.tif"), {{rgb, samples}});
  OIIO::ImageSpec cmyk = rgb;
  cmyk.attribute("tiff:ColorSpace", "CMYK");  // OpenImageIO writes inks
  AttachProfile(cmyk, "CMYK");
  WriteSubs(At("cmyk.tif"), {{cmyk, samples}});
  const std::string said = Render("cmyk.tif", "cmyk-out.tif");
  EXPECT_NE(said.find("leaves out the CMYK ICC profile (the output is RGB)"),
            std::string::npos)
      << said;
  Render("rgb.tif", "rgb-out.tif");
  const Stored out = ReadChannels(At("cmyk-out.tif"), 0);
  EXPECT_EQ(out.spec.get_int_attribute("tiff:PhotometricInterpretation"), 2);
  EXPECT_EQ(out.spec.find_attribute("ICCProfile"), nullptr);
  EXPECT_EQ(out.bytes, ReadChannels(At("rgb-out.tif"), 0).bytes);

  // Grey and alpha with a grey profile, as GIMP and ImageMagick write it,
  // and RGBA with an RGB one. (OpenImageIO's PNG reader does not give back
  // a profile this small, so the inputs are TIFFs.)
  struct Case {
    const char* space;
    const char* output;
    bool kept;
  };
  const Case cases[] = {
      {"GRAY", "png", false}, {"GRAY", "tif", false}, {"GRAY", "exr", false},
      {"RGB ", "tif", true},  {"RGB ", "exr", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.space) + " to " + c.output);
    const bool grey = std::string(c.space) == "GRAY";
    OIIO::ImageSpec spec = grey ? Spec({"Y", "A"}, OIIO::TypeDesc::UINT8)
                                : Spec({"R", "G", "B", "A"}, OIIO::TypeDesc::UINT8);
    spec.attribute("oiio:UnassociatedAlpha", 1);
    AttachProfile(spec, c.space);
    WriteSubs(At("profiled.tif"), {{spec, Samples(spec, 0.5f)}});
    const std::string output = std::string("profiled-out.") + c.output;
    const std::string warning = Render("profiled.tif", output);
    const Stored written = ReadChannels(At(output), 0);
    EXPECT_EQ(written.spec.nchannels, 4);
    EXPECT_EQ(written.spec.find_attribute("ICCProfile") != nullptr, c.kept);
    const std::string said = grey ? "leaves out the GRAY ICC profile (the "
                                    "output is RGB) of"
                                  : "leaves out the ICC profile of";
    EXPECT_EQ(warning.find(said) != std::string::npos, !c.kept) << warning;
  }
}

// Each loss in the one warning line: what the output type's range clips
// (counted), its fewer bits, 64-bit samples read as 32-bit, each header
// field it cannot hold. Nothing where nothing is lost.
TEST_F(ProductionFiles, EveryLossIsNamed) {
  const float hdr[] = {2.5f, -0.25f, 0.5f, 1.0f};
  OIIO::ImageSpec exr = Spec({"R", "G", "B", "A"}, OIIO::TypeDesc::FLOAT);
  exr.attribute("FramesPerSecond", OIIO::TypeRational,
                std::vector<int>{24, 1}.data());
  const unsigned int timecode[2] = {0x01020304, 0};
  exr.attribute("smpte:TimeCode", OIIO::TypeTimeCode, timecode);
  const float chromaticities[8] = {0.64f, 0.33f, 0.3f, 0.6f,
                                   0.15f, 0.06f, 0.3127f, 0.329f};
  exr.attribute("chromaticities", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8),
                chromaticities);
  std::vector<float> pixels;
  for (int i = 0; i < 32; ++i) pixels.insert(pixels.end(), hdr, hdr + 4);
  WriteSubs(At("hdr.exr"), {{exr, pixels}});

  OIIO::ImageSpec wide = Spec({"R", "G", "B"}, OIIO::TypeDesc::DOUBLE);
  WriteSubs(At("wide.tif"), {{wide, Samples(wide, 0.1f)}});
  OIIO::ImageSpec camera = Spec({"R", "G", "B"}, OIIO::TypeDesc::UINT16);
  camera.attribute("Make", "Orvo");
  camera.attribute("Exif:DateTimeOriginal", "2024:01:02 03:04:05");
  AttachProfile(camera, "RGB ");
  WriteSubs(At("camera.tif"), {{camera, Samples(camera, 0.1f)}});
  // DPX states its timecode twice, its own way and the common one.
  OIIO::ImageSpec dpx = Spec({"R", "G", "B", "A"}, OIIO::TypeDesc::UINT16);
  dpx.attribute("smpte:TimeCode", OIIO::TypeTimeCode, timecode);
  WriteSubs(At("scan.dpx"), {{dpx, Samples(dpx, 0.1f)}});
  // An offset PNG keeps its offset in a PNG.
  OIIO::ImageSpec offset = Spec({"R", "G", "B", "A"}, OIIO::TypeDesc::UINT8);
  offset.x = 3;
  offset.y = 2;
  WriteSubs(At("offset.png"), {{offset, Samples(offset, 0.1f)}});

  struct Case {
    const char* in;
    const char* out;
    const char* options;
    std::vector<const char*> said;  // none: no warning at all
  };
  const Case cases[] = {
      {"hdr.exr", "a.png", " --clip-hdr off",
       {"the frame rate", "the timecode", "the chromaticities",
        "a .png file holds 16-bit integers, not the float samples rendered",
        "64 samples outside 0..1 are clipped to the .png file's range"}},
      {"hdr.exr", "a.tga", "",
       {"a .tga file holds 8-bit integers, not the float samples rendered"}},
      {"hdr.exr", "a.exr", " --clip-hdr off", {}},
      {"hdr.exr", "a.dpx", "", {"leaves out the frame rate, the chromaticities of"}},
      {"wide.tif", "b.tif", "", {"64-bit samples are read as 32-bit float"}},
      {"camera.tif", "c.exr", "", {"leaves out the ICC profile of"}},
      {"camera.tif", "c.tif", "", {}},
      {"camera.tif", "c.tga", "",
       {"leaves out the ICC profile, the EXIF data of",
        "a .tga file holds 8-bit samples, fewer bits than the 16-bit ones"}},
      {"scan.dpx", "e.exr", "", {}},
      {"scan.dpx", "e.tga", "", {"leaves out the timecode of"}},
      {"offset.png", "d.png", "", {}},
      {"offset.png", "d.tga", "", {"leaves out the data window's origin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " to " + c.out);
    const std::string said = Render(c.in, c.out, c.options);
    if (c.said.empty()) {
      EXPECT_EQ(said.find("warning"), std::string::npos) << said;
    }
    for (const char* clause : c.said) {
      EXPECT_NE(said.find(clause), std::string::npos) << clause << "\n" << said;
    }
  }
}

// Pages that disagree on what an OpenEXR's parts must share go into one
// file each with its own size, the disagreement named; a type that holds
// one page names the others.
TEST_F(ProductionFiles, MixedPagesShareOneOpenExr) {
  OIIO::ImageSpec first = Spec({"R", "G", "B", "A"}, OIIO::TypeDesc::UINT8);
  OIIO::ImageSpec scanned = first;
  scanned.width = scanned.full_width = 5;
  scanned.height = scanned.full_height = 7;
  scanned.attribute("XResolution", 300.0f);
  scanned.attribute("YResolution", 150.0f);
  scanned.attribute("PixelAspectRatio", 2.0f);
  WriteSubs(At("pages.tif"), {{first, Samples(first, 0.5f)},
                              {scanned, Samples(scanned, 0.7f)}});
  EXPECT_NE(Render("pages.tif", "pages.exr")
                .find("leaves out page 2's pixel aspect ratio of"),
            std::string::npos);
  const Stored second = ReadChannels(At("pages.exr"), 1);
  EXPECT_EQ(second.spec.width, 5);
  EXPECT_EQ(second.spec.height, 7);
  EXPECT_NE(Render("pages.tif", "pages.dpx").find("leaves out page 2 of"),
            std::string::npos);
}

// Luminance and subsampled chroma, as OpenEXR's RGBA interface writes it
// for smaller files: rendered as the RGBA OpenEXR reads from it.
TEST_F(ProductionFiles, LuminanceChromaReadsAsRgba) {
  const int width = 8, height = 4;
  std::vector<Imf::Rgba> written(width * height);
  for (int i = 0; i < width * height; ++i) {
    written[i] = Imf::Rgba(0.1f * (i % 8), 0.5f, 0.9f - 0.1f * (i % 8),
                           0.5f + 0.1f * (i / 8));
  }
  {
    Imf::RgbaOutputFile out(At("yca.exr").c_str(), width, height,
                            Imf::WRITE_YCA);
    out.setFrameBuffer(written.data(), 1, width);
    out.writePixels(height);
  }
  std::vector<Imf::Rgba> read(width * height);
  {
    Imf::RgbaInputFile in(At("yca.exr").c_str());
    ASSERT_EQ(in.channels(), Imf::WRITE_YCA);
    in.setFrameBuffer(read.data(), 1, width);
    in.readPixels(0, height - 1);
  }
  OIIO::ImageSpec spec = Spec({"R", "G", "B", "A"});
  std::vector<float> rgba;
  for (const Imf::Rgba& p : read) rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
  WriteSubs(At("rgba.exr"), {{spec, rgba}});
  const std::string said = Render("yca.exr", "yca-out.exr");
  EXPECT_EQ(said.find("warning"), std::string::npos) << said;
  Render("rgba.exr", "rgba-out.exr");
  EXPECT_EQ(ReadChannels(At("yca-out.exr"), 0, {"R", "G", "B", "A"}).bytes,
            ReadChannels(At("rgba-out.exr"), 0, {"R", "G", "B", "A"}).bytes);
}

}  // namespace
