// Running doreza render from tests, and the small OpenImageIO files they
// feed it.
#pragma once

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace rendercli {

namespace fs = std::filesystem;

using ToolRun = testsupport::CommandResult;

// `shell` runs before the tool in the same shell (a ulimit, say).
inline ToolRun Doreza(const std::string& args, const std::string& shell = "") {
  // In the sanitizer builds: OpenImageIO's thread pools synchronise inside
  // the uninstrumented library, which the thread sanitizer cannot see, and
  // the library leaks on truncated PNGs (lsan.supp).
  const std::string command =
      shell + "TSAN_OPTIONS=ignore_noninstrumented_modules=1 "
      "LSAN_OPTIONS=suppressions=" DOREZA_LSAN_SUPPRESSIONS
      ":fast_unwind_on_malloc=0:print_suppressions=0 " +
      std::string(DOREZA_TOOL) + " render " + args + " 2>&1 </dev/null";
  return testsupport::RunCommand(command);
}

// Lines the tool itself printed.
inline int ToolLines(const std::string& out) {
  int lines = 0;
  for (size_t at = 0; at < out.size();) {
    lines += out.compare(at, 14, "doreza render:") == 0;
    const size_t end = out.find('\n', at);
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return lines;
}

// 4-channel test pictures, samples in file order R, G, B, A.
template <typename T>
struct Picture {
  int width = 0, height = 0;
  std::vector<T> samples;
};

enum class Stored { Straight, Associated };

template <typename T>
void Write(const fs::path& path, const Picture<T>& p, OIIO::TypeDesc type,
           Stored alpha) {
  auto out = OIIO::ImageOutput::create(path.string());
  ASSERT_TRUE(out) << path;
  OIIO::ImageSpec spec(p.width, p.height, 4, type);
  spec.alpha_channel = 3;
  if (alpha == Stored::Straight) spec.attribute("oiio:UnassociatedAlpha", 1);
  ASSERT_TRUE(out->open(path.string(), spec)) << out->geterror();
  ASSERT_TRUE(out->write_image(OIIO::BaseTypeFromC<T>::value,
                               p.samples.data()));
  ASSERT_TRUE(out->close());
}

// The stored samples, as the file holds them (no premultiplying on read).
template <typename T>
Picture<T> Read(const fs::path& path, int* associated = nullptr) {
  Picture<T> p;
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path.string(), &config);
  EXPECT_TRUE(in) << path;
  if (!in) return p;
  const OIIO::ImageSpec& spec = in->spec();
  EXPECT_EQ(spec.nchannels, 4);
  if (associated) {
    *associated = spec.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0;
  }
  p.width = spec.width;
  p.height = spec.height;
  p.samples.resize(static_cast<size_t>(p.width) * p.height * 4);
  EXPECT_TRUE(in->read_image(0, 0, 0, 4, OIIO::BaseTypeFromC<T>::value,
                             p.samples.data()));
  return p;
}

template <typename T>
inline Picture<T> Uniform(int width, int height, std::vector<T> rgba) {
  Picture<T> p{width, height, {}};
  for (int i = 0; i < width * height; ++i) {
    p.samples.insert(p.samples.end(), rgba.begin(), rgba.end());
  }
  return p;
}

class RenderCliTest : public ::testing::Test {
 protected:
  std::string At(const std::string& name) const { return temp_ / name; }
  std::vector<std::string> Files() const { return temp_.Entries(); }

  testsupport::TempDir temp_{"doreza-render-cli"};
  fs::path dir_ = temp_.Path();
};

}  // namespace rendercli
