// The frei0r build inside the real hosts: ffmpeg's frei0r filter, MLT's
// melt and GStreamer's gst-launch load it from the build and must give the
// bytes `doreza render --host premiere --depth 8` gives with the same
// settings. A host that is not installed skips its tests with a message.

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ProgramResult;
using testsupport::RunProgram;
using testsupport::TempDir;

// The five parameters as frei0r values; sliders are fractions whose 0..255
// equivalents are exact in binary, so both sides hold the same double.
struct Settings {
  const char* label;
  bool white;
  double blackLevel, softness;
  bool removeMatting, clipHdr;
};

const Settings kSettings[] = {
    {"Defaults", false, 0, 1, true, true},
    {"White", true, 0, 1, true, true},
    {"BlackSlidersMoved", false, 0.25, 0.5, true, false},
    {"WhiteMovedNoMatting", true, 0.125, 0.375, false, true},
    {"BlackHardEdgeNoMatting", false, 0.5, 0, false, true},
};

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// ffmpeg's frei0r filter hands the plug-in its frame buffers without their
// row stride, so rows must need no padding: 48 pixels are 192 bytes, a
// multiple of every alignment ffmpeg uses. melt and gst-launch pass packed
// rows and take the odd width. Both heights are odd.
struct Plate {
  int width, height;
};
constexpr Plate kFfmpegPlate{48, 13};
constexpr Plate kPackedPlate{37, 13};

std::string FindProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test suite gets a folder with the plates and an environment in which
// the hosts find only our build.
class Frei0rHostTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("doreza-frei0r");
    expected_ = new std::map<std::string, std::string>;
    // Only our build, and a GStreamer registry of this run's own, which
    // leaves the user's cache alone.
    setenv("FREI0R_PATH", DOREZA_FREI0R_DIR, 1);
    setenv("GST_REGISTRY", ((*dir_) / "gst-registry.bin").c_str(), 1);
    for (const Plate& plate : {kFfmpegPlate, kPackedPlate}) WritePlate(plate);
  }
  // A sanitizer-built plug-in needs its runtime preloaded into hosts that
  // were not built with it, and melt hangs that way; the sanitizer builds
  // check the plug-in through frei0r_module_tests instead.
  void SetUp() override {
    if (std::string(DOREZA_SANITIZER_PRELOAD).size() > 0) {
      GTEST_SKIP() << "sanitizer build: the hosts are not built with it";
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
    delete expected_;
    expected_ = nullptr;
  }

  static std::string PlateName(const Plate& p, const char* ext) {
    return (*dir_) / ("plate-" + std::to_string(p.width) + "." + ext);
  }

  // The same pixels as packed BGRA for the hosts and as a straight-alpha
  // PNG for doreza render and melt.
  static void WritePlate(const Plate& p) {
    std::vector<uint8_t> rgba(static_cast<size_t>(p.width) * p.height * 4);
    std::mt19937 random(p.width);
    constexpr uint8_t kEdges[] = {0, 1, 127, 128, 254, 255};
    for (uint8_t& b : rgba) {
      const unsigned r = random();
      b = r % 3 == 0 ? kEdges[(r >> 8) % 6] : static_cast<uint8_t>(r >> 16);
    }
    auto out = OIIO::ImageOutput::create(PlateName(p, "png"));
    ASSERT_TRUE(out);
    OIIO::ImageSpec spec(p.width, p.height, 4, OIIO::TypeDesc::UINT8);
    spec.alpha_channel = 3;
    spec.attribute("oiio:UnassociatedAlpha", 1);
    ASSERT_TRUE(out->open(PlateName(p, "png"), spec)) << out->geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, rgba.data()));
    ASSERT_TRUE(out->close());
    std::ofstream(PlateName(p, "bgra"), std::ios::binary)
        << ToBgra(std::string(rgba.begin(), rgba.end()));
  }

  static std::string ToBgra(std::string rgba) {
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
      std::swap(rgba[i], rgba[i + 2]);
    return rgba;
  }

  static std::string Run(const std::vector<std::string>& argv,
                         const std::string& output) {
    const ProgramResult run = RunProgram(argv);
    EXPECT_EQ(run.status, 0) << run.err;
    return Slurp(output);
  }

  static TempDir* dir_;
  static std::map<std::string, std::string>* expected_;
};

TempDir* Frei0rHostTest::dir_ = nullptr;
std::map<std::string, std::string>* Frei0rHostTest::expected_ = nullptr;

class Frei0rHosts : public Frei0rHostTest,
                    public testing::WithParamInterface<Settings> {
 protected:
  // doreza render's frame for these settings, as BGRA bytes; rendered once
  // for all the hosts.
  std::string Expected(const Plate& p) {
    const Settings& s = GetParam();
    const std::string key = std::to_string(p.width) + s.label;
    auto known = expected_->find(key);
    if (known == expected_->end()) {
      known = expected_->emplace(key, RenderWithDoreza(p)).first;
    }
    return known->second;
  }

  std::string RenderWithDoreza(const Plate& p) {
    const Settings& s = GetParam();
    const std::string out = (*dir_) / ("expected-" + std::to_string(p.width) +
                                       "-" + s.label + ".png");
    const ProgramResult run = RunProgram(
        {DOREZA_TOOL, "render", PlateName(p, "png"), out, "--host", "premiere",
         "--depth", "8", "--background", s.white ? "white" : "black",
         "--black-level", Number(s.blackLevel * 255), "--softness",
         Number(s.softness * 255), "--remove-matting",
         s.removeMatting ? "on" : "off", "--clip-hdr",
         s.clipHdr ? "on" : "off"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(out, &config);
    EXPECT_TRUE(in) << out;
    if (!in) return "";
    std::string rgba(static_cast<size_t>(p.width) * p.height * 4, '\0');
    EXPECT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, rgba.data()));
    return ToBgra(rgba);
  }
};

// Test names and failure messages show the settings by their label.
void PrintTo(const Settings& s, std::ostream* out) { *out << s.label; }

TEST_P(Frei0rHosts, FfmpegSameBytes) {
  const std::string ffmpeg = FindProgram("ffmpeg");
  if (ffmpeg.empty()) {
    GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it)";
  }
  const Settings& s = GetParam();
  const Plate& p = kFfmpegPlate;
  const std::string out = (*dir_) / (std::string("ffmpeg-") + s.label);
  const std::string filter = "frei0r=filter_name=doreza:filter_params=" +
                             std::string(s.white ? "y" : "n") + "|" +
                             Number(s.blackLevel) + "|" + Number(s.softness) +
                             "|" + (s.removeMatting ? "y" : "n") + "|" +
                             (s.clipHdr ? "y" : "n");
  const std::string size =
      std::to_string(p.width) + "x" + std::to_string(p.height);
  EXPECT_EQ(Run({ffmpeg,     "-nostdin",           "-v",   "error", "-f",
                 "rawvideo", "-pix_fmt",           "bgra", "-s",    size,
                 "-i",       PlateName(p, "bgra"), "-vf",  filter,  "-f",
                 "rawvideo", "-pix_fmt",           "bgra", "-y",    out},
                out),
            Expected(p));
}

TEST_P(Frei0rHosts, MeltSameBytes) {
  const std::string melt = FindProgram("melt");
  if (melt.empty()) {
    GTEST_SKIP() << "melt is not installed (scripts/setup installs it)";
  }
  const Settings& s = GetParam();
  const Plate& p = kPackedPlate;
  // A profile of the plate's own size, so that MLT scales nothing (melt
  // crashes on a profile without a description).
  const std::string profile = (*dir_) / "profile";
  std::ofstream(profile)
      << "description=plate\nframe_rate_num=25\nframe_rate_den=1\n"
      << "width=" << p.width << "\nheight=" << p.height
      << "\nprogressive=1\nsample_aspect_num=1\n"
      << "sample_aspect_den=1\ndisplay_aspect_num=" << p.width
      << "\ndisplay_aspect_den=" << p.height << "\ncolorspace=709\n";
  const std::string out = (*dir_) / (std::string("melt-") + s.label);
  EXPECT_EQ(Run({melt, "-silent", "-profile", profile,
                 "pixbuf:" + PlateName(p, "png"), "out=0", "-filter",
                 "frei0r.doreza", std::string("0=") + (s.white ? "1" : "0"),
                 "1=" + Number(s.blackLevel), "2=" + Number(s.softness),
                 std::string("3=") + (s.removeMatting ? "1" : "0"),
                 std::string("4=") + (s.clipHdr ? "1" : "0"), "-consumer",
                 "avformat:" + out, "f=rawvideo", "pix_fmt=bgra"},
                out),
            Expected(p));
}

TEST_P(Frei0rHosts, GstLaunchSameBytes) {
  const std::string gst = FindProgram("gst-launch-1.0");
  if (gst.empty()) {
    GTEST_SKIP()
        << "gst-launch-1.0 is not installed (scripts/setup installs it)";
  }
  const Settings& s = GetParam();
  const Plate& p = kPackedPlate;
  const std::string out = (*dir_) / (std::string("gst-") + s.label);
  const auto flag = [](bool on) { return on ? "true" : "false"; };
  EXPECT_EQ(Run({gst,
                 "-q",
                 "filesrc",
                 "location=" + PlateName(p, "bgra"),
                 "!",
                 "rawvideoparse",
                 "width=" + std::to_string(p.width),
                 "height=" + std::to_string(p.height),
                 "format=bgra",
                 "framerate=25/1",
                 "!",
                 "frei0r-filter-orvo-doreza",
                 std::string("white-background=") + flag(s.white),
                 "black-level=" + Number(s.blackLevel),
                 "softness=" + Number(s.softness),
                 std::string("remove-color-matting=") + flag(s.removeMatting),
                 std::string("clip-hdr-results=") + flag(s.clipHdr),
                 "!",
                 "filesink",
                 "location=" + out},
                out),
            Expected(p));
}

// frei0r passes no colour model with a frame: the plug-in declares BGRA and
// the host converts to it. GStreamer is the host that can be asked to skip
// the conversion; frames in another order are refused before they reach
// the plug-in, and nothing is written.
TEST_F(Frei0rHostTest, GstLaunchRefusesOtherColourModel) {
  const std::string gst = FindProgram("gst-launch-1.0");
  if (gst.empty()) {
    GTEST_SKIP()
        << "gst-launch-1.0 is not installed (scripts/setup installs it)";
  }
  const Plate& p = kPackedPlate;
  const std::string out = (*dir_) / "gst-rgba";
  // gst-launch at times stays up after the refusal: bounded, as a host's
  // pipeline would be torn down.
  const ProgramResult run = RunProgram(
      {"/usr/bin/timeout", "-s", "KILL", "20", gst, "-q", "filesrc",
       "location=" + PlateName(p, "bgra"), "!",
       "rawvideoparse", "width=" + std::to_string(p.width),
       "height=" + std::to_string(p.height), "format=rgba", "framerate=25/1",
       "!", "frei0r-filter-orvo-doreza", "!", "filesink", "location=" + out});
  EXPECT_NE(run.status, 0);
  EXPECT_NE((run.out + run.err).find("not-negotiated"), std::string::npos)
      << run.out << run.err;
  EXPECT_EQ(Slurp(out), "");
}

INSTANTIATE_TEST_SUITE_P(, Frei0rHosts, testing::ValuesIn(kSettings),
                         [](const auto& info) { return info.param.label; });

}  // namespace
