// Running doreza render from tests, in process or as a program, and the
// small OpenImageIO files they feed it.
#pragma once

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/tool_in_process.h"
#include "tests/support/counting.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace rendercli {

namespace fs = std::filesystem;

// A run's exit status and what it printed.
using ToolRun = testsupport::CommandResult;

// `args` split into words as a shell splits them, with '...' quoting.
inline std::vector<std::string> Words(const std::string& args) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : args) {
    if (c == '\'') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// doreza render run in this process; what it printed is its standard error
// (progress, warnings, refusals), then its standard output.
inline ToolRun Doreza(const std::string& args) {
  std::vector<std::string> words = Words(args);
  words.insert(words.begin(), "render");
  const testsupport::ProgramResult run = toolhere::RunTool(words);
  return {run.status, run.err + run.out};
}

// doreza render as a user runs it from a shell, in a process of its own;
// `shell` runs before the tool in the same shell (a ulimit, say).
inline ToolRun DorezaProcess(const std::string& args,
                             const std::string& shell = "") {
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
  return testsupport::LinesStartingWith(out, "doreza render:");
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
