// The frei0r build through its C interface: what it tells hosts, how it
// takes their parameter values, and its frames against the 8-bit BGRA
// kernel run once over the whole frame.

#include "tests/frei0r/frei0r_module.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "doreza_version.h"
#include "effect/control_settings.h"
#include "effect/effect_identity.h"
#include "tests/frei0r/bgra_frames.h"
#include "tests/support/run_command.h"

namespace {

using frei0rtest::Frei0rModule;
using frei0rtest::Instance;
using frei0rtest::Plate;
using frei0rtest::Reference;

constexpr int kWhiteBackground = 0, kBlackLevel = 1, kSoftness = 2,
              kRemoveMatting = 3, kClipHdr = 4;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// frei0r values of the five parameters, in the order above.
struct Frei0rValues {
  double whiteBackground = 0, blackLevel = 0, softness = 1, removeMatting = 1,
         clipHdr = 1;
};

void Apply(const Instance& instance, const Frei0rValues& v) {
  instance.Set(kWhiteBackground, v.whiteBackground);
  instance.Set(kBlackLevel, v.blackLevel);
  instance.Set(kSoftness, v.softness);
  instance.Set(kRemoveMatting, v.removeMatting);
  instance.Set(kClipHdr, v.clipHdr);
}

// The same choices as the effect's controls (0..255 sliders) in every other
// host, through the conversion those hosts use.
doreza::Settings AsControls(const Frei0rValues& v) {
  doreza::ControlValues c;
  c.backgroundColor = v.whiteBackground >= 0.5 ? doreza::kBackgroundWhite
                                               : doreza::kBackgroundBlack;
  c.blackLevel = v.blackLevel * 255.0;
  c.softness = v.softness * 255.0;
  c.removeMatting = v.removeMatting >= 0.5;
  c.clipHdr = v.clipHdr >= 0.5;
  return doreza::SettingsFromControls(c);
}

constexpr size_t kGuard = 64;
constexpr uint8_t kUntouched = 0xA5;

// The frame rendered by the module into a buffer with guard bytes after it.
std::vector<uint8_t> Update(const Instance& instance,
                            const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(in.size() + kGuard, kUntouched);
  Frei0rModule::Get().update(instance.get(), 0.0,
                             reinterpret_cast<const uint32_t*>(in.data()),
                             reinterpret_cast<uint32_t*>(out.data()));
  return out;
}

TEST(Frei0rInfo, NamesTheEffectAsTheModuleDoes) {
  f0r_plugin_info_t info{};
  Frei0rModule::Get().getPluginInfo(&info);
  EXPECT_STREQ(info.name, doreza::kEffectName);
  EXPECT_STREQ(info.author, doreza::kEffectMaker);
  EXPECT_STREQ(info.explanation, doreza::kEffectSummary);
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_BGRA8888);
  EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
  EXPECT_EQ(info.major_version, kVersionMajor);
  EXPECT_EQ(info.minor_version, kVersionMinor);
  EXPECT_EQ(info.num_params, 5);
  EXPECT_EQ(Frei0rModule::Get().init(), 1);
}

TEST(Frei0rInfo, ParametersInOrderWithTheirTypesAndDefaults) {
  struct Row {
    const char* name;
    int type;
    double dephault;
  };
  const Row expected[] = {
      {"White Background", F0R_PARAM_BOOL, 0.0},
      {"Black Level", F0R_PARAM_DOUBLE, 0.0},
      {"Softness", F0R_PARAM_DOUBLE, 1.0},
      {"Remove Color Matting", F0R_PARAM_BOOL, 1.0},
      {"Clip HDR Results", F0R_PARAM_BOOL, 1.0},
  };
  Instance fresh(16, 16);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(expected[i].name);
    f0r_param_info_t info{};
    Frei0rModule::Get().getParamInfo(&info, i);
    EXPECT_STREQ(info.name, expected[i].name);
    EXPECT_EQ(info.type, expected[i].type);
    ASSERT_NE(info.explanation, nullptr);
    EXPECT_GT(std::strlen(info.explanation), 20u);
    EXPECT_EQ(fresh.Get(i), expected[i].dephault);
  }
  // Unknown indices leave the host's record and value alone.
  for (int index : {-1, 5, INT_MAX}) {
    f0r_param_info_t info{"kept", 7, nullptr};
    Frei0rModule::Get().getParamInfo(&info, index);
    EXPECT_STREQ(info.name, "kept");
    EXPECT_EQ(fresh.Get(index), -1.0);
  }
}

TEST(Frei0rInfo, ExportsTheFrei0rFunctionsAndNothingElse) {
  const testsupport::ProgramResult nm =
      testsupport::RunProgram({"/usr/bin/nm", "-D", "--defined-only",
                               "--format=posix", DOREZA_FREI0R_MODULE});
  ASSERT_EQ(nm.status, 0) << nm.err;
  std::set<std::string> names;
  std::istringstream lines(nm.out);
  for (std::string line; std::getline(lines, line);) {
    names.insert(line.substr(0, line.find(' ')));
  }
  EXPECT_EQ(names, (std::set<std::string>{
                       "f0r_construct", "f0r_deinit", "f0r_destruct",
                       "f0r_get_param_info", "f0r_get_param_value",
                       "f0r_get_plugin_info", "f0r_init", "f0r_set_param_value",
                       "f0r_update", "f0r_update2"}));
}

// A value set, and what the host reads back: frei0r's range held, NaN
// ignored, booleans split at 0.5.
TEST(Frei0rParams, ValuesAreHeldToTheControlsRanges) {
  struct Case {
    int index;
    double before, value, readBack;
  };
  const Case cases[] = {
      {kBlackLevel, 0.0, 0.25, 0.25},   {kBlackLevel, 0.0, -3.0, 0.0},
      {kBlackLevel, 0.0, 7.5, 1.0},     {kBlackLevel, 0.5, kNaN, 0.5},
      {kBlackLevel, 0.0, kInf, 1.0},    {kSoftness, 1.0, -kInf, 0.0},
      {kSoftness, 0.75, kNaN, 0.75},    {kSoftness, 1.0, 1e-300, 1e-300},
      {kWhiteBackground, 0, 0.49, 0.0}, {kWhiteBackground, 0, 0.5, 1.0},
      {kWhiteBackground, 0, 42.0, 1.0}, {kWhiteBackground, 1, -1.0, 0.0},
      {kWhiteBackground, 1, kNaN, 1.0}, {kRemoveMatting, 1, 0.0, 0.0},
      {kRemoveMatting, 0, kNaN, 0.0},   {kClipHdr, 1, 0.2, 0.0},
      {kClipHdr, 0, kInf, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "parameter " << c.index << " set to "
                                    << c.value << " after " << c.before);
    Instance instance(8, 8);
    instance.Set(c.index, c.before);
    instance.Set(c.index, c.value);
    EXPECT_DOUBLE_EQ(instance.Get(c.index), c.readBack);
  }
}

TEST(Frei0rParams, OutOfRangeValuesRenderAsTheHeldValue) {
  const auto plate = Plate(16, 8, 11);
  Instance wild(16, 8), held(16, 8);
  Apply(wild, {.whiteBackground = 3.0,
               .blackLevel = -0.5,
               .softness = 9.0,
               .removeMatting = -2.0,
               .clipHdr = kNaN});
  Apply(held, {.whiteBackground = 1.0,
               .blackLevel = 0.0,
               .softness = 1.0,
               .removeMatting = 0.0,
               .clipHdr = 1.0});
  EXPECT_EQ(Update(wild, plate), Update(held, plate));
}

// Settings as a host sends them, and the same choices as the effect's
// controls: the frames are the kernel's, byte for byte.
TEST(Frei0rFrames, SettingsGiveTheKernelsBytes) {
  const Frei0rValues cases[] = {
      {},
      {.whiteBackground = 1},
      {.blackLevel = 0.25, .softness = 0.5, .clipHdr = 0},
      {.whiteBackground = 1,
       .blackLevel = 0.125,
       .softness = 0.375,
       .removeMatting = 0},
      {.blackLevel = 40.0 / 255, .softness = 0},
      {.whiteBackground = 1, .blackLevel = 1, .softness = 0.01},
  };
  const int width = 37, height = 13;
  const auto plate = Plate(width, height, 3);
  for (const Frei0rValues& v : cases) {
    SCOPED_TRACE(testing::Message()
                 << "white " << v.whiteBackground << " black level "
                 << v.blackLevel << " softness " << v.softness << " matting "
                 << v.removeMatting);
    Instance instance(width, height);
    Apply(instance, v);
    auto out = Update(instance, plate);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + plate.size(), out.end()),
              std::vector<uint8_t>(kGuard, kUntouched));
    out.resize(plate.size());
    EXPECT_EQ(out, Reference(plate, width, height, AsControls(v)));
  }
}

// Blue, green, red, alpha in memory: a pure red, half-transparent pixel on
// black keeps its red byte third and takes its alpha in the fourth.
TEST(Frei0rFrames, BytesAreBlueGreenRedAlpha) {
  const std::vector<uint8_t> plate = {0,   0, 255, 255,   // opaque red
                                      255, 0, 0,   255,   // opaque blue
                                      0,   0, 0,   255,   // opaque black
                                      0,   0, 128, 255};  // dark red
  Instance instance(4, 1);
  auto out = Update(instance, plate);
  out.resize(plate.size());
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 255, 255,  //
                                       255, 0, 0, 255,  //
                                       0, 0, 0, 0,      //
                                       0, 0, 255, 128}));
}

// Empty frames, single pixels and rows, odd widths, and heights that the
// thread count does not divide (257 is prime; frames of 65536 pixels and
// more are split among threads): every pixel rendered once, nothing
// written beyond the frame.
TEST(Frei0rFrames, EverySizeRendersWhole) {
  struct Size {
    unsigned width, height;
  };
  const Size sizes[] = {{0, 0},     {0, 9},     {9, 0},      {1, 1},
                        {1, 2},     {3, 1},     {37, 13},    {255, 257},
                        {256, 257}, {3, 30011}, {100000, 1}, {4097, 17}};
  const Frei0rValues v{
      .whiteBackground = 1, .blackLevel = 0.1, .softness = 0.6};
  for (const Size& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
    const int w = static_cast<int>(s.width), h = static_cast<int>(s.height);
    const auto plate = Plate(w, h, s.width * 7 + s.height);
    Instance instance(s.width, s.height);
    ASSERT_NE(instance.get(), nullptr);
    Apply(instance, v);
    auto out = Update(instance, plate);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + plate.size(), out.end()),
              std::vector<uint8_t>(kGuard, kUntouched));
    out.resize(plate.size());
    EXPECT_EQ(out, Reference(plate, w, h, AsControls(v)));
  }
}

TEST(Frei0rFrames, InPlaceAndUpdate2GiveTheSameFrame) {
  const int width = 300, height = 301;  // threaded
  const auto plate = Plate(width, height, 5);
  Instance instance(width, height);
  Apply(instance, {.blackLevel = 0.2, .softness = 0.3});
  const auto expected = Reference(
      plate, width, height, AsControls({.blackLevel = 0.2, .softness = 0.3}));
  auto inPlace = plate;
  auto* pixels = reinterpret_cast<uint32_t*>(inPlace.data());
  Frei0rModule::Get().update(instance.get(), 0.0, pixels, pixels);
  EXPECT_EQ(inPlace, expected);

  std::vector<uint8_t> viaUpdate2(plate.size());
  Frei0rModule::Get().update2(
      instance.get(), 1.0, reinterpret_cast<const uint32_t*>(plate.data()),
      nullptr, nullptr, reinterpret_cast<uint32_t*>(viaUpdate2.data()));
  EXPECT_EQ(viaUpdate2, expected);
}

// What a careless host may pass: nothing is written and nothing crashes.
TEST(Frei0rFrames, MissingFramesOrInstanceWriteNothing) {
  const auto plate = Plate(8, 8, 9);
  const auto& m = Frei0rModule::Get();
  Instance instance(8, 8);
  std::vector<uint8_t> out(plate.size(), kUntouched);
  auto* outPixels = reinterpret_cast<uint32_t*>(out.data());
  const auto* inPixels = reinterpret_cast<const uint32_t*>(plate.data());
  m.update(instance.get(), 0.0, nullptr, outPixels);
  m.update(nullptr, 0.0, inPixels, outPixels);
  m.update(instance.get(), 0.0, inPixels, nullptr);
  EXPECT_EQ(out, std::vector<uint8_t>(plate.size(), kUntouched));
  m.setParam(instance.get(), nullptr, kBlackLevel);
  m.setParam(nullptr, nullptr, kBlackLevel);
  m.getParamInfo(nullptr, 0);
  m.getPluginInfo(nullptr);
  m.destruct(nullptr);
  EXPECT_EQ(instance.Get(kBlackLevel), 0.0);
}

// Rows are addressed with 32-bit strides: a width beyond them is refused
// when the instance is made rather than rendered out of bounds.
TEST(Frei0rFrames, WidthsRowsCannotAddressAreRefused) {
  EXPECT_EQ(Instance(INT_MAX / 4 + 1u, 1).get(), nullptr);
  EXPECT_EQ(Instance(UINT_MAX, 8).get(), nullptr);
  EXPECT_EQ(Instance(8, UINT_MAX).get(), nullptr);
  EXPECT_NE(Instance(INT_MAX / 4, 1).get(), nullptr);
}

// Hosts render several instances at once, each from threads of their own,
// while the module splits every frame among threads too.
TEST(Frei0rFrames, InstancesRenderAtOnceFromHostThreads) {
  const int width = 320, height = 211;
  const auto plate = Plate(width, height, 13);
  const Frei0rValues settings[] = {
      {},
      {.whiteBackground = 1, .blackLevel = 0.3},
      {.blackLevel = 0.1, .softness = 0, .removeMatting = 0},
      {.whiteBackground = 1, .softness = 0.2, .clipHdr = 0},
  };
  std::vector<std::vector<uint8_t>> results(std::size(settings));
  std::vector<std::thread> hosts;
  for (size_t i = 0; i < std::size(settings); ++i) {
    hosts.emplace_back([&, i] {
      Instance instance(width, height);
      std::vector<uint8_t> out(plate.size());
      for (int frame = 0; frame < 3; ++frame) {
        Apply(instance, settings[i]);
        Frei0rModule::Get().update(
            instance.get(), frame,
            reinterpret_cast<const uint32_t*>(plate.data()),
            reinterpret_cast<uint32_t*>(out.data()));
      }
      results[i] = std::move(out);
    });
  }
  for (std::thread& host : hosts) host.join();
  for (size_t i = 0; i < std::size(settings); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i],
              Reference(plate, width, height, AsControls(settings[i])));
  }
}

}  // namespace
