// Row-kernel throughput over whole frames, single-threaded: each kernel
// this CPU runs (scalar definition and every usable vector instruction
// set), and a plain copy of the same number of bytes as the yardstick for
// memory bandwidth.
//
//   kernel/<fmt>/<isa>/<W>x<H>     isa: scalar, sse4, avx2, avx512, neon
//   memcpy/<bytes per pixel>/<W>x<H>
//
// bytes_per_second counts source bytes, so all are comparable. Each
// kernel case also times memcpy of its own frame right after itself and
// reports the fastest pass of each, per pixel: ns_per_px, memcpy_ns_per_px
// and x_memcpy (kernel over copy). Minimums of the thread's processor
// time, because the machines these run on are often shared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AE_Effect.h"
#include "render/kernel_dispatch.h"
#include "render/pixel_list.h"
#include "render/pixel_traits.h"
#include "render/render_rows.h"
#include "render/settings.h"

namespace doreza {
namespace {

struct Size {
  int width, height;
};
constexpr Size kSizes[] = {{1920, 1080}, {3840, 2160}};

std::string SizeName(Size s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// A frame of `bytes` bytes, written once so its pages are really there.
struct Frame {
  explicit Frame(size_t bytes) : data(new unsigned char[bytes]), size(bytes) {
    std::memset(data.get(), 0, bytes);
  }
  std::unique_ptr<unsigned char[]> data;
  size_t size;
};

PF_LayerDef Layer(Frame& frame, Size s, size_t pixelSize) {
  PF_LayerDef def{};
  def.data = reinterpret_cast<PF_PixelPtr>(frame.data.get());
  def.rowbytes = static_cast<A_long>(s.width * pixelSize);
  def.width = s.width;
  def.height = s.height;
  return def;
}

// Footage-like content: a mix of dark (transparent), partly bright and
// opaque pixels, so every branch of the transform is taken.
template <typename T>
void FillFrame(Frame& frame) {
  std::mt19937 rng(1234);
  const size_t pixels = frame.size / sizeof(T);
  using C = std::remove_reference_t<decltype(T{}.red)>;
  for (size_t i = 0; i < pixels; ++i) {
    T p;
    if constexpr (std::is_floating_point_v<C>) {
      std::uniform_real_distribution<float> value(-0.1f, 1.3f);
      p.red = value(rng);
      p.green = value(rng);
      p.blue = value(rng);
      p.alpha = (rng() & 3) ? 1.0f : value(rng);
    } else {
      const uint32_t full = sizeof(C) == 1 ? 255 : 32768;
      const uint32_t a = (rng() & 3) ? full : rng() % (full + 1);
      // Premultiplied-safe: colour never above alpha.
      p.alpha = static_cast<C>(a);
      p.red = static_cast<C>(rng() % (a + 1));
      p.green = static_cast<C>(rng() % (a + 1));
      p.blue = static_cast<C>(rng() % (a + 1));
    }
    std::memcpy(frame.data.get() + i * sizeof(T), &p, sizeof(T));
  }
}

// This thread's processor time: time it sat preempted on a busy machine
// is left out.
double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <typename T>
void RegisterKernel() {
  const char* format = PixelTraits<T>::kName;
  using kernels::Isa;
  std::vector<Isa> isas{Isa::kScalar};
  for (Isa isa : kernels::CompiledVectorIsas()) {
    if (kernels::CpuSupports(isa)) isas.push_back(isa);
  }
  for (Size s : kSizes) {
    for (Isa isa : isas) {
      const std::string name = std::string("kernel/") + format + "/" +
                               kernels::IsaName(isa) + "/" + SizeName(s);
      const kernels::RowsFn<T> rows = kernels::RowsFor<T>(isa);
      benchmark::RegisterBenchmark(
          name.c_str(),
          [s, rows](benchmark::State& state) {
            const size_t pixels = size_t(s.width) * s.height;
            const size_t bytes = pixels * sizeof(T);
            Frame src(bytes), dst(bytes);
            FillFrame<T>(src);
            PF_LayerDef in = Layer(src, s, sizeof(T));
            PF_LayerDef out = Layer(dst, s, sizeof(T));
            const Settings settings;  // the parameter defaults
            double fastest = 1e30;
            for (auto _ : state) {
              const double start = ThreadSeconds();
              rows(&in, &out, 0, s.height, s.width, settings);
              benchmark::ClobberMemory();
              fastest = std::min(fastest, ThreadSeconds() - start);
            }
            double copy = 1e30;
            for (int i = 0; i < 5; ++i) {
              const double start = ThreadSeconds();
              std::memcpy(dst.data.get(), src.data.get(), bytes);
              benchmark::ClobberMemory();
              copy = std::min(copy, ThreadSeconds() - start);
            }
            state.SetBytesProcessed(int64_t(state.iterations()) *
                                    int64_t(bytes));
            state.counters["ns_per_px"] = fastest * 1e9 / double(pixels);
            state.counters["memcpy_ns_per_px"] = copy * 1e9 / double(pixels);
            state.counters["x_memcpy"] = fastest / copy;
          })
          ->Unit(benchmark::kMillisecond);
    }
  }
}

void RegisterMemcpy(size_t pixelSize) {
  for (Size s : kSizes) {
    const std::string name =
        "memcpy/" + std::to_string(pixelSize) + "/" + SizeName(s);
    benchmark::RegisterBenchmark(
        name.c_str(),
        [s, pixelSize](benchmark::State& state) {
          const size_t bytes = size_t(s.width) * s.height * pixelSize;
          Frame src(bytes), dst(bytes);
          for (auto _ : state) {
            std::memcpy(dst.data.get(), src.data.get(), bytes);
            benchmark::ClobberMemory();
          }
          state.SetBytesProcessed(int64_t(state.iterations()) *
                                  int64_t(bytes));
        })
        ->Unit(benchmark::kMillisecond);
  }
}

[[maybe_unused]] const bool kRegistered = [] {
  ForEachType(PixelTypes{}, []<typename T>() { RegisterKernel<T>(); });
  for (size_t pixelSize : {4, 8, 16}) RegisterMemcpy(pixelSize);
  return true;
}();

}  // namespace
}  // namespace doreza
