// How a frame's rows are shared among threads: how many threads a frame
// gets, where each band of rows starts, and running the bands.
#pragma once

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace doreza {

// Frames smaller than this stay on the calling thread: starting a thread
// costs more than rendering them.
inline constexpr int64_t kThreadedPixels = 65536;
inline constexpr int kMaxRenderThreads = 16;

// Threads for a width x height extent (both positive), the calling thread
// included. `hardwareThreads` is std::thread::hardware_concurrency(), which
// reports 0 when the count is not known.
constexpr int RenderThreadCount(int width, int height,
                                unsigned hardwareThreads) {
  if (static_cast<int64_t>(width) * height < kThreadedPixels) return 1;
  const int64_t cores = std::max<int64_t>(hardwareThreads, 1);
  return static_cast<int>(
      std::min({cores, static_cast<int64_t>(height),
                static_cast<int64_t>(kMaxRenderThreads)}));
}

// First row of band `band` of `threads`; BandStart(h, n, n) is h. The
// product is 64-bit so it cannot overflow for any int height.
constexpr int BandStart(int height, int threads, int band) {
  return static_cast<int>(static_cast<int64_t>(height) * band / threads);
}

// Runs renderBand(firstRow, endRow) for each of `threads` bands of rows
// 0..height-1: band 0 on the calling thread, the others on workers started
// in band order. Every worker that was started is joined, in that order,
// before this returns or lets an exception out, so none outlives the frame
// it writes into. If a worker cannot be started the exception propagates
// once the started ones are joined; the remaining bands, the calling
// thread's included, are left unrendered because the frame has failed.
template <typename Worker = std::thread, typename RenderBand>
void RunBands(int height, int threads, const RenderBand& renderBand) {
  std::vector<Worker> workers;
  // Sized up front: growing while threads run would move them.
  workers.reserve(static_cast<size_t>(threads - 1));
  struct JoinAll {
    std::vector<Worker>& workers;
    ~JoinAll() {
      for (Worker& worker : workers) worker.join();
    }
  } joinAll{workers};

  for (int band = 1; band < threads; ++band) {
    // Each worker holds its own copy of renderBand and so of the settings.
    workers.emplace_back(renderBand, BandStart(height, threads, band),
                         BandStart(height, threads, band + 1));
  }
  renderBand(0, BandStart(height, threads, 1));
}

}  // namespace doreza
