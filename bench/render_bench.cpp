// Whole-frame renders through EffectMain in the simulated host, with the
// threads the driver chooses, next to the same kernel on one thread over
// the same frame:
//
//   render/<fmt>/<W>x<H>           PF_Cmd_RENDER, driver's threads
//   render/<fmt>/<W>x<H>/1thread   RenderRows over the frame, calling thread
//
// bytes_per_second counts source bytes, as kernel_bench.cpp does. The
// threaded case also reports the threading's speed-up, x_one_thread: after
// its timed loop it alternates threaded and one-thread passes over the same
// frame and divides the fastest of each, so a neighbour that takes the
// memory bus for a while weighs on both sides alike (the two cases run
// apart can differ by a quarter on a shared machine).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <type_traits>

#include "host/simulated/render_frame.h"
#include "host/simulated/simulated_host.h"
#include "host/simulated/world.h"
#include "render/render_rows.h"

namespace {

using host::PixelFormat;
using host::World;

struct Size {
  int width, height;
};
constexpr Size kSizes[] = {{3840, 2160}};

// Footage-like content, every branch of the transform taken.
template <typename T>
void Fill(World& world) {
  std::mt19937 rng(99);
  for (int y = 0; y < world.height(); ++y) {
    for (int x = 0; x < world.width(); ++x) {
      T& p = world.At<T>(x, y);
      if constexpr (std::is_same_v<T, doreza::PrPixelF>) {
        std::uniform_real_distribution<float> value(-0.1f, 1.3f);
        p = {value(rng), value(rng), value(rng),
             (rng() & 3) ? 1.0f : value(rng)};
      } else {
        const uint32_t a = (rng() & 3) ? 255 : rng() % 256;
        p.alpha = static_cast<uint8_t>(a);
        p.red = static_cast<uint8_t>(rng() % (a + 1));
        p.green = static_cast<uint8_t>(rng() % (a + 1));
        p.blue = static_cast<uint8_t>(rng() % (a + 1));
      }
    }
  }
}

// Wall-clock seconds of one call of f.
template <typename F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                       start)
      .count();
}

// A world's pages come into being when first written; the output's are
// written here so no timed pass pays for them.
void Touch(World& world) {
  std::memset(world.storage().data(), 0, world.storage().size());
}

const host::PluginModule* Module() {
  static std::unique_ptr<host::PluginModule> module = [] {
    std::string error;
    auto loaded =
        host::PluginModule::Load(host::PluginModule::DefaultPath(), error);
    if (!loaded) std::fprintf(stderr, "render bench: %s\n", error.c_str());
    return loaded;
  }();
  return module.get();
}

template <typename T>
void Register(const char* name, PixelFormat format, host::App app) {
  for (Size s : kSizes) {
    const std::string base = std::string("render/") + name + "/" +
                             std::to_string(s.width) + "x" +
                             std::to_string(s.height);
    const int64_t bytes = int64_t(s.width) * s.height * sizeof(T);
    benchmark::RegisterBenchmark(
        base.c_str(),
        [=](benchmark::State& state) {
          if (Module() == nullptr) {
            state.SkipWithError("Doreza.so not found beside the benchmark");
            return;
          }
          host::SimulatedHost h(*Module(), app);
          if (host::StartEffect(h) != PF_Err_NONE) {
            state.SkipWithError("effect set-up failed");
            return;
          }
          World in(format, s.width, s.height), out(format, s.width, s.height);
          Fill<T>(in);
          Touch(out);
          for (auto _ : state) {
            if (host::SendRender(h, &in, &out, {}) != PF_Err_NONE) {
              state.SkipWithError("render failed");
              break;
            }
            benchmark::ClobberMemory();
          }
          if (state.error_occurred()) return;
          state.SetBytesProcessed(state.iterations() * bytes);
          state.counters["cores"] = std::thread::hardware_concurrency();
          const doreza::Settings settings;  // the parameter defaults
          double threaded = 1e30, oneThread = 1e30;
          for (int pass = 0; pass < 200; ++pass) {
            threaded = std::min(threaded, Seconds([&] {
              host::SendRender(h, &in, &out, {});
            }));
            oneThread = std::min(oneThread, Seconds([&] {
              doreza::RenderRows<T>(&in.def(), &out.def(), 0, s.height,
                                    s.width, settings);
            }));
          }
          state.counters["x_one_thread"] = oneThread / threaded;
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(
        (base + "/1thread").c_str(),
        [=](benchmark::State& state) {
          World in(format, s.width, s.height), out(format, s.width, s.height);
          Fill<T>(in);
          Touch(out);
          const doreza::Settings settings;  // the parameter defaults
          for (auto _ : state) {
            doreza::RenderRows<T>(&in.def(), &out.def(), 0, s.height, s.width,
                                  settings);
            benchmark::ClobberMemory();
          }
          state.SetBytesProcessed(state.iterations() * bytes);
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

[[maybe_unused]] const bool kRegistered = [] {
  Register<PF_Pixel>("ae8", PixelFormat::Ae8, host::App::AfterEffects);
  Register<doreza::PrPixelF>("pr32f", PixelFormat::Pr32f, host::App::Premiere);
  return true;
}();

}  // namespace
