// Damaged files, made here from valid seeds: each is refused with one line
// saying why, or read whole; never read as a picture with rows missing,
// never with a page or part silently gone, never after the library was
// asked for gigabytes or made to read a device for ever.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/image_files/declared_sizes.h"
#include "host/image_files/image_io.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using host::Image;
using host::ImageInfo;
using host::ReadLimits;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Save(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// `subimages` pictures of `channels` channels whose samples all differ, so
// that a row left unread shows.
void WriteSeed(const std::string& path, OIIO::TypeDesc type, int channels,
               const std::vector<std::pair<const char*, std::string>>& attrs =
                   {},
               int subimages = 1, int bits = 0) {
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out) << path;
  OIIO::ImageSpec spec(24, 16, channels, type);
  if (channels == 4) spec.alpha_channel = 3;
  for (const auto& [name, value] : attrs) spec.attribute(name, value);
  if (bits != 0) spec.attribute("oiio:BitsPerSample", bits);
  std::vector<OIIO::ImageSpec> specs(static_cast<size_t>(subimages), spec);
  for (int k = 0; k < subimages; ++k) {
    specs[static_cast<size_t>(k)].attribute("name",
                                            "part" + std::to_string(k + 1));
  }
  ASSERT_TRUE(subimages == 1 ? out->open(path, spec)
                             : out->open(path, subimages, specs.data()))
      << out->geterror();
  std::vector<float> samples(24 * 16 * static_cast<size_t>(channels));
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>((i * 37) % 251) / 251.0f;
  }
  for (int k = 0; k < subimages; ++k) {
    if (k > 0) {
      ASSERT_TRUE(out->open(path, specs[static_cast<size_t>(k)],
                            OIIO::ImageOutput::AppendSubimage));
    }
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, samples.data()))
        << out->geterror();
  }
  ASSERT_TRUE(out->close()) << out->geterror();
}

class DamagedFiles : public testing::Test {
 protected:
  std::string At(const std::string& name) const { return dir_ / name; }

  // Reads `path` as the tool does; true when it was read.
  static bool Read(const std::string& path, Image& image, std::string& error,
                   int subimage = 0) {
    return host::ReadImage(path, ReadLimits{}, image, error, subimage);
  }

  testsupport::TempDir dir_{"doreza-damaged"};
};

struct Seed {
  const char* name;
  OIIO::TypeDesc type;
  int channels;
  std::vector<std::pair<const char*, std::string>> attrs;
  int bits = 0;
};

// Every type the tool reads, compressed and not, cut short at several
// places: in its header, at a quarter, half and three quarters, one byte
// before its end.
TEST_F(DamagedFiles, CutFilesAreRefusedOrReadWhole) {
  const Seed seeds[] = {
      {"plain.png", OIIO::TypeDesc::UINT8, 4, {}},
      {"deep.png", OIIO::TypeDesc::UINT16, 3, {}},
      {"plain.tif", OIIO::TypeDesc::UINT16, 3, {{"compression", "none"}}},
      {"zip.tif", OIIO::TypeDesc::UINT8, 4, {{"compression", "zip"}}},
      {"plain.exr", OIIO::TypeDesc::HALF, 4, {{"compression", "none"}}},
      {"zip.exr", OIIO::TypeDesc::FLOAT, 3, {{"compression", "zip"}}},
      {"sixteen.dpx", OIIO::TypeDesc::UINT16, 4, {}},
      {"ten.dpx", OIIO::TypeDesc::UINT16, 3, {}, 10},
      {"eight.dpx", OIIO::TypeDesc::UINT8, 3, {}},
      {"plain.tga", OIIO::TypeDesc::UINT8, 4, {}},
      {"plain.bmp", OIIO::TypeDesc::UINT8, 3, {}},
      {"photo.jpg", OIIO::TypeDesc::UINT8, 3, {}},
  };
  for (const Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    const std::string path = At(seed.name);
    WriteSeed(path, seed.type, seed.channels, seed.attrs, 1, seed.bits);
    Image whole;
    std::string error;
    ASSERT_TRUE(Read(path, whole, error)) << error;
    const std::string bytes = Contents(path);
    const size_t size = bytes.size();
    for (const size_t cut : {size_t{20}, size / 4, size / 2, size * 3 / 4,
                             size - 1}) {
      SCOPED_TRACE("cut to " + std::to_string(cut) + " of " +
                   std::to_string(size) + " bytes");
      const std::string damaged = At(std::string("cut-") + seed.name);
      Save(damaged, bytes.substr(0, cut));
      Image image;
      error.clear();
      if (Read(damaged, image, error)) {
        EXPECT_EQ(image.ints, whole.ints);
        EXPECT_EQ(image.floats, whole.floats);
      } else {
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
      }
    }
  }
}

// Uncompressed files whose header is whole but whose pixels are cut are
// refused before any pixel is read, by the bytes their own header says
// the pixels take: DPX data starts at an offset (8 KB from OpenImageIO)
// and packs 10-bit samples three to a 32-bit word.
TEST_F(DamagedFiles, UncompressedSizesFromOwnHeader) {
  struct Case {
    Seed seed;
    const char* format;
    uint64_t after;  // what the file holds after its pixels
  } const cases[] = {
      {{"sixteen.dpx", OIIO::TypeDesc::UINT16, 4, {}}, "dpx", 0},
      {{"ten.dpx", OIIO::TypeDesc::UINT16, 3, {}, 10}, "dpx", 0},
      // Targa 2's extension area and footer.
      {{"plain.tga", OIIO::TypeDesc::UINT8, 4, {}}, "targa", 495 + 26},
      {{"plain.bmp", OIIO::TypeDesc::UINT8, 3, {}}, "bmp", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed.name);
    const std::string path = At(c.seed.name);
    WriteSeed(path, c.seed.type, c.seed.channels, c.seed.attrs, 1,
              c.seed.bits);
    const uint64_t needed = host::UncompressedBytesNeeded(path, c.format);
    const uint64_t size = fs::file_size(path);
    EXPECT_EQ(size - needed, c.after) << "bytes after the pixels";
    Save(path, Contents(path).substr(0, needed - 1));
    ImageInfo info;
    std::string error;
    EXPECT_FALSE(host::ProbeImage(path, ReadLimits{}, info, error));
    EXPECT_NE(error.find("declares 24x16 pixels, more than its"),
              std::string::npos)
        << error;
  }
  EXPECT_EQ(host::UncompressedBytesNeeded(At("plain.tga"), "png"), 0u);
}

// Cineon, which OpenImageIO only reads: a header made here. 10-bit samples
// fill 32-bit words three at a time (packing 5) or run across them (0).
TEST(DeclaredSizes, CineonPacking) {
  testsupport::TempDir dir("doreza-cineon");
  for (const auto& [packing, expected] :
       {std::pair<int, uint64_t>{5, 1024 + 8 * 4},
        std::pair<int, uint64_t>{0, 1024 + 24 * 10 / 8},
        std::pair<int, uint64_t>{3, 1024 + 24 * 2}}) {
    std::string header(1024, '\0');
    const auto put32 = [&](size_t at, uint32_t v) {
      for (int b = 0; b < 4; ++b) {
        header[at + static_cast<size_t>(b)] =
            static_cast<char>(v >> (24 - 8 * b));
      }
    };
    put32(0, 0x802a5fd7);
    put32(4, 1024);
    header[193] = 3;  // channels
    for (size_t c = 0; c < 3; ++c) {
      header[198 + 28 * c] = 10;  // bits
      put32(200 + 28 * c, 4);     // pixels per line
      put32(204 + 28 * c, 2);     // lines
    }
    header[681] = static_cast<char>(packing);
    Save(dir / "scan.cin", header);
    EXPECT_EQ(host::UncompressedBytesNeeded(dir / "scan.cin", "cineon"),
              expected)
        << "packing " << packing;
  }
}

// The offset of the value of `attribute` (its size field's end) in a header
// of `bytes`, after the `nth` such attribute before it.
size_t AttributeValue(const std::string& bytes, const std::string& key,
                      int nth = 0) {
  size_t at = bytes.find(key);
  for (int i = 0; i < nth && at != std::string::npos; ++i) {
    at = bytes.find(key, at + 1);
  }
  return at == std::string::npos ? at : at + key.size();
}

// A page or part that cannot be read stops the read naming it, whichever
// page is rendered; whole files of several keep every one.
TEST_F(DamagedFiles, UnreadablePagesAndPartsAreNamed) {
  WriteSeed(At("pages.tif"), OIIO::TypeDesc::UINT8, 3, {}, 3);
  WriteSeed(At("parts.exr"), OIIO::TypeDesc::HALF, 3, {}, 3);
  for (const char* whole : {"pages.tif", "parts.exr"}) {
    Image image;
    std::string error;
    ASSERT_TRUE(Read(At(whole), image, error)) << whole << ": " << error;
    EXPECT_EQ(image.file->subimages, 3) << whole;
  }

  // Page 2's width 0: the second directory's ImageWidth entry.
  std::string tiff = Contents(At("pages.tif"));
  ASSERT_EQ(tiff.compare(0, 2, "II"), 0);
  const auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, &tiff[at], 4);
    return v;
  };
  const auto u16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, &tiff[at], 2);
    return v;
  };
  const uint32_t first = u32(4);
  const uint32_t second = u32(first + 2 + 12 * u16(first));
  for (uint16_t e = 0; e < u16(second); ++e) {
    const size_t entry = second + 2 + 12 * size_t{e};
    if (u16(entry) == 256) std::memset(&tiff[entry + 8], 0, 4);
  }
  Save(At("bad-page.tif"), tiff);
  EXPECT_EQ(host::TiffPageCount(At("bad-page.tif")), 3);

  // Part 2 subsampled: its first channel's x sampling.
  std::string exr = Contents(At("parts.exr"));
  const size_t channels =
      AttributeValue(exr, std::string("channels\0chlist\0", 16), 1);
  ASSERT_NE(channels, std::string::npos);
  const size_t name = channels + 4;
  const size_t xSampling = exr.find('\0', name) + 1 + 8;
  exr[xSampling] = 2;
  Save(At("bad-part.exr"), exr);

  for (const auto& [file, named] :
       {std::pair<const char*, const char*>{"bad-page.tif", "page 2 of 3: "},
        std::pair<const char*, const char*>{"bad-part.exr", "part 2 of 3: "}}) {
    SCOPED_TRACE(file);
    Image image;
    std::string error;
    EXPECT_FALSE(Read(At(file), image, error));
    EXPECT_EQ(error.rfind(named, 0), 0u) << error;
    EXPECT_GT(error.size(), std::strlen(named)) << "and why";
  }
}

// An OpenEXR attribute that declares 2 GB in a file of a few hundred
// bytes is refused before OpenEXR allocates it.
TEST_F(DamagedFiles, HeadersThatLieAboutSizesAreRefusedFirst) {
  WriteSeed(At("small.exr"), OIIO::TypeDesc::HALF, 3,
            {{"Copyright", "Orvo"}});
  std::string exr = Contents(At("small.exr"));
  const size_t value = AttributeValue(exr, std::string("owner\0string\0", 13));
  ASSERT_NE(value, std::string::npos);
  const int32_t huge = 2000000000;
  std::memcpy(&exr[value], &huge, 4);
  Save(At("lying.exr"), exr);
  ImageInfo info;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(host::ProbeImage(At("lying.exr"), ReadLimits{}, info, error));
  EXPECT_EQ(error, "its attribute 'owner' declares 2000000000 bytes, more "
                   "than the file's " + std::to_string(exr.size()) +
                       " (damaged header?)");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(host::ExrHeaderProblem(At("small.exr")), "");
  Save(At("cut-header.exr"), exr.substr(0, 12));
  EXPECT_EQ(host::ExrHeaderProblem(At("cut-header.exr")),
            "its header runs past the end of the file");
}

// Devices, FIFOs and folders, directly or through a symlink, are refused
// before a library opens them (the probe for their type would read a device
// or wait on a FIFO for ever).
TEST_F(DamagedFiles, InputsThatAreNotFilesAreRefused) {
  fs::create_symlink("/dev/zero", At("zero.png"));
  ASSERT_EQ(mkfifo(At("pipe.png").c_str(), 0600), 0);
  fs::create_directory(At("folder.png"));
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/zero", "is a device, not a file"},
      {At("zero.png"), "is a device, not a file"},
      {At("pipe.png"), "is a FIFO (named pipe), not a file"},
      {At("folder.png"), "is a folder, not an image"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    ImageInfo info;
    Image image;
    std::string error;
    EXPECT_FALSE(host::ProbeImage(path, ReadLimits{}, info, error));
    EXPECT_EQ(error, reason);
    EXPECT_FALSE(Read(path, image, error));
    EXPECT_EQ(error, reason);
    EXPECT_EQ(host::FirstWithColour(path), 0);
  }
}

}  // namespace
