// doreza render on whole files, next to OpenImageIO's own copy of the same
// file as the reference line, each run as the user runs it (a process of its
// own, start-up included):
//
//   file/<name>/oiiotool   oiiotool IN -o OUT
//   file/<name>/doreza     doreza render IN OUT (the depth the input picks)
//
// peak_MB is the process's peak resident memory. The ratio of the two times
// is the tool's cost over a plain copy. The fixtures (an 8K float OpenEXR and
// a 4K 16-bit TIFF, footage-like gradients with grain) are made once per run
// in a temporary folder. Needs oiiotool on the PATH (openimageio-tools).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Fixture {
  const char* name;
  int width, height;
  OIIO::TypeDesc type;
  const char* extension;
};
constexpr Fixture kFixtures[] = {
    {"8k-float-exr", 7680, 4320, OIIO::TypeDesc::FLOAT, ".exr"},
    {"4k-16bit-tif", 3840, 2160, OIIO::TypeDesc::UINT16, ".tif"},
};

fs::path gFolder;

void RemoveFolder() {
  std::error_code ec;
  fs::remove_all(gFolder, ec);
}

// A few gigabytes of fixtures and outputs, removed at exit.
fs::path Folder() {
  if (gFolder.empty()) {
    gFolder = fs::temp_directory_path() /
              ("doreza-file-bench-" + std::to_string(getpid()));
    fs::create_directories(gFolder);
    std::atexit(RemoveFolder);
  }
  return gFolder;
}

// Writes the fixture once; "" when it could not.
std::string Input(const Fixture& f) {
  const fs::path path = Folder() / (std::string(f.name) + "-in" + f.extension);
  if (fs::exists(path)) return path.string();
  OIIO::ImageSpec spec(f.width, f.height, 4, f.type);
  spec.alpha_channel = 3;
  auto out = OIIO::ImageOutput::create(path.string());
  if (!out || !out->open(path.string(), spec)) return "";
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> grain(-0.02f, 0.02f);
  std::vector<float> row(static_cast<size_t>(f.width) * 4);
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) {
      const float u = static_cast<float>(x) / f.width;
      const float v = static_cast<float>(y) / f.height;
      float* p = &row[static_cast<size_t>(x) * 4];
      p[0] = u + grain(rng);
      p[1] = v + grain(rng);
      p[2] = 0.5f * (u + v) + grain(rng);
      p[3] = 1.0f;
    }
    if (!out->write_scanline(y, 0, OIIO::TypeDesc::FLOAT, row.data())) {
      return "";
    }
  }
  if (!out->close()) return "";
  return path.string();
}

struct ChildResult {
  bool ok = false;
  double peakMB = 0;
};

ChildResult RunChild(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Quiet: the tool reports progress and the result on its streams.
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    if (freopen("/dev/null", "w", stderr) == nullptr) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  ChildResult result;
  int status = 0;
  struct rusage usage {};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  }
  return result;
}

void FileRender(benchmark::State& state, const Fixture* f, bool doreza) {
  const std::string in = Input(*f);
  if (in.empty()) {
    state.SkipWithError("could not write the fixture");
    return;
  }
  const std::string out =
      (Folder() / (std::string(f->name) + "-out" + f->extension)).string();
  const std::vector<std::string> argv =
      doreza ? std::vector<std::string>{DOREZA_TOOL, "render", in, out}
             : std::vector<std::string>{"oiiotool", in, "-o", out};
  double peak = 0;
  for (auto _ : state) {
    const ChildResult r = RunChild(argv);
    if (!r.ok) {
      state.SkipWithError((argv[0] + " failed").c_str());
      return;
    }
    peak = std::max(peak, r.peakMB);
  }
  state.counters["peak_MB"] = peak;
  state.counters["frame_MB"] =
      static_cast<double>(f->width) * f->height * 4 * f->type.size() / 1e6 *
      (1e6 / (1024.0 * 1024.0));
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const Fixture& f : kFixtures) {
    for (const bool doreza : {false, true}) {
      benchmark::RegisterBenchmark(
          (std::string("file/") + f.name + (doreza ? "/doreza" : "/oiiotool"))
              .c_str(),
          FileRender, &f, doreza)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(1);
    }
  }
  return true;
}();

}  // namespace
