// A 4K clip through ffmpeg with the frei0r build, against the same pipeline
// without the effect and against ffmpeg's own lumakey, each run as a user
// runs it (a process of its own, start-up included). Every iteration runs
// all of them one after the other, so that a loaded machine weighs on each
// alike:
//
//   ffmpeg -i CLIP -vf null          -f null -   (decoding alone)
//   ffmpeg -i CLIP -vf format=bgra   -f null -   (the conversion frei0r needs)
//   ffmpeg -i CLIP -vf frei0r=doreza -f null -   (conversion and effect)
//   ffmpeg -i CLIP -vf lumakey       -f null -   (ffmpeg's own keyer)
//
// The time shown is the frei0r run's. Counters: frames per second of each
// pipeline, frei0r_vs_null and frei0r_vs_conversion (the frei0r run's time
// over the other's; the target is that the effect costs little more than
// the conversion ffmpeg wraps it in) and frei0r_vs_lumakey. The clip,
// 3840x2160 yuv420p, is made once per run in a temporary folder and read
// three times over. Needs ffmpeg on the PATH.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kClipFrames = 8;
constexpr int kLoops = 3;  // the clip is read this many times per run
constexpr int kFrames = kClipFrames * kLoops;

fs::path gFolder;

void RemoveFolder() {
  std::error_code ec;
  fs::remove_all(gFolder, ec);
}

// Seconds the command took, or a negative value when it failed.
double Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// The clip, made once: ffmpeg's moving test pattern, raw so that decoding
// costs next to nothing and the filters are what is measured.
std::string Clip() {
  if (gFolder.empty()) {
    gFolder = fs::temp_directory_path() /
              ("doreza-frei0r-bench-" + std::to_string(getpid()));
    fs::create_directories(gFolder);
    std::atexit(RemoveFolder);
  }
  const std::string clip = (gFolder / "clip-4k.yuv").string();
  if (fs::exists(clip)) return clip;
  if (Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
           "testsrc2=size=3840x2160:rate=25", "-frames:v",
           std::to_string(kClipFrames), "-pix_fmt", "yuv420p", "-f", "rawvideo",
           "-y", clip}) < 0) {
    return "";
  }
  return clip;
}

std::vector<std::string> Pipeline(const std::string& clip,
                                  const std::string& filter) {
  return {"ffmpeg",  "-nostdin",     "-v",
          "error",   "-stream_loop", std::to_string(kLoops - 1),
          "-f",      "rawvideo",     "-pix_fmt",
          "yuv420p", "-s",           "3840x2160",
          "-r",      "25",           "-i",
          clip,      "-vf",          filter,
          "-f",      "null",         "-"};
}

void Frei0rInFfmpeg(benchmark::State& state) {
  const std::string clip = Clip();
  if (clip.empty()) {
    state.SkipWithError("ffmpeg could not make the clip (is it installed?)");
    return;
  }
  setenv("FREI0R_PATH", DOREZA_FREI0R_DIR, 1);
  struct Peer {
    const char* name;
    std::string filter;
    double seconds = 0;
  };
  Peer peers[] = {
      {"null", "null"},
      {"conversion", "format=bgra"},
      {"frei0r", "frei0r=filter_name=doreza"},
      // Black keyed out with the same ramp as the effect's defaults.
      {"lumakey", "lumakey=threshold=0:tolerance=0:softness=1"},
  };
  for (auto _ : state) {
    for (Peer& peer : peers) {
      const double seconds = Run(Pipeline(clip, peer.filter));
      if (seconds < 0) {
        state.SkipWithError(
            (std::string("ffmpeg failed with ") + peer.filter).c_str());
        return;
      }
      peer.seconds += seconds;
      if (std::string(peer.name) == "frei0r") state.SetIterationTime(seconds);
    }
  }
  const double runs = static_cast<double>(state.iterations());
  for (const Peer& peer : peers) {
    state.counters[std::string(peer.name) + "_fps"] =
        kFrames * runs / peer.seconds;
  }
  state.counters["frei0r_vs_null"] = peers[2].seconds / peers[0].seconds;
  state.counters["frei0r_vs_conversion"] = peers[2].seconds / peers[1].seconds;
  state.counters["frei0r_vs_lumakey"] = peers[2].seconds / peers[3].seconds;
}

BENCHMARK(Frei0rInFfmpeg)
    ->Name("frei0r/ffmpeg-4k")
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace
