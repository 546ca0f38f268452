// doreza render on whole files against OpenImageIO's own copy of the same
// file, each run as the user runs it (a process of its own, start-up
// included). Every iteration runs both, one after the other, so that a
// loaded machine weighs on both alike:
//
//   oiiotool IN -o OUT
//   doreza render IN OUT      (the depth the input picks)
//
// The time shown is doreza's. Counters: oiiotool_s and doreza_s (seconds
// per run), time_ratio (doreza over oiiotool, the target is 1.3 at most),
// the peak resident memory of each (MB), peak_target_MB (twice one RGBA
// frame of the working depth plus the input as read) and peak_ratio
// (doreza's peak over that target, 1 at most); doreza_base_MB is the peak
// of a 16x16 frame (code, libraries, module) and frames_peak_ratio the
// ratio without it. The fixtures (an 8K float
// OpenEXR and a 4K 16-bit TIFF, footage-like gradients with grain) are made
// once per run in a temporary folder. Needs oiiotool on the PATH
// (openimageio-tools).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <chrono>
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
  int workingBytes;  // per pixel in the host world the input picks
};
constexpr Fixture kFixtures[] = {
    // Premiere Pro's 32-bit float BGRA; After Effects' 16-bit ARGB.
    {"8k-float-exr", 7680, 4320, OIIO::TypeDesc::FLOAT, ".exr", 16},
    {"4k-16bit-tif", 3840, 2160, OIIO::TypeDesc::UINT16, ".tif", 8},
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

// Writes the fixture once (or a 16x16 one of its type, for what the tool
// takes before any frame); "" when it could not.
std::string Input(const Fixture& f, bool tiny = false) {
  const fs::path path = Folder() / (std::string(f.name) +
                                    (tiny ? "-tiny" : "-in") + f.extension);
  if (fs::exists(path)) return path.string();
  const int width = tiny ? 16 : f.width, height = tiny ? 16 : f.height;
  OIIO::ImageSpec spec(width, height, 4, f.type);
  spec.alpha_channel = 3;
  auto out = OIIO::ImageOutput::create(path.string());
  if (!out || !out->open(path.string(), spec)) return "";
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> grain(-0.02f, 0.02f);
  std::vector<float> row(static_cast<size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float u = static_cast<float>(x) / width;
      const float v = static_cast<float>(y) / height;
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
  double seconds = 0;
  double peakMB = 0;
};

ChildResult RunChild(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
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
    result.seconds = std::chrono::duration<double>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    result.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  }
  return result;
}

void FileRender(benchmark::State& state, const Fixture* f) {
  const std::string in = Input(*f);
  const std::string tiny = Input(*f, true);
  if (in.empty() || tiny.empty()) {
    state.SkipWithError("could not write the fixture");
    return;
  }
  const std::string out =
      (Folder() / (std::string(f->name) + "-out" + f->extension)).string();
  const std::vector<std::string> copy{"oiiotool", in, "-o", out};
  const std::vector<std::string> render{DOREZA_TOOL, "render", in, out};
  double copySeconds = 0, renderSeconds = 0, copyPeak = 0, renderPeak = 0;
  for (auto _ : state) {
    const ChildResult c = RunChild(copy);
    const ChildResult r = RunChild(render);
    if (!c.ok || !r.ok) {
      state.SkipWithError(!c.ok ? "oiiotool failed" : "doreza failed");
      return;
    }
    state.SetIterationTime(r.seconds);
    copySeconds += c.seconds;
    renderSeconds += r.seconds;
    copyPeak = std::max(copyPeak, c.peakMB);
    renderPeak = std::max(renderPeak, r.peakMB);
  }
  // The tool's own code, libraries and module, which no frame buffer is.
  const ChildResult base = RunChild(
      {DOREZA_TOOL, "render", tiny,
       (Folder() / (std::string(f->name) + "-tiny-out" + f->extension))
           .string()});
  const double runs = static_cast<double>(state.iterations());
  const double mb = 1024.0 * 1024.0;
  const double pixels = static_cast<double>(f->width) * f->height;
  const double frameMB = pixels * f->workingBytes / mb;
  const double inputMB = pixels * 4 * static_cast<double>(f->type.size()) / mb;
  const double target = 2 * frameMB + inputMB;
  state.counters["oiiotool_s"] = copySeconds / runs;
  state.counters["doreza_s"] = renderSeconds / runs;
  state.counters["time_ratio"] = renderSeconds / copySeconds;
  state.counters["oiiotool_peak_MB"] = copyPeak;
  state.counters["doreza_peak_MB"] = renderPeak;
  state.counters["peak_target_MB"] = target;
  state.counters["peak_ratio"] = renderPeak / target;
  state.counters["doreza_base_MB"] = base.peakMB;
  state.counters["frames_peak_ratio"] = (renderPeak - base.peakMB) / target;
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const Fixture& f : kFixtures) {
    benchmark::RegisterBenchmark((std::string("file/") + f.name).c_str(),
                                 FileRender, &f)
        ->Unit(benchmark::kSecond)
        ->UseManualTime()
        ->Iterations(1);
  }
  return true;
}();

}  // namespace
