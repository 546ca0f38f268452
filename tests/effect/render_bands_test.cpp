// How many threads a frame gets and which rows each one renders.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "effect/render_bands.h"

namespace {

using doreza::BandStart;
using doreza::RenderThreadCount;
using doreza::RunBands;

TEST(RenderThreadCount, FollowsPixelThresholdCoresRowsAndCap) {
  struct Case {
    int width, height;
    unsigned cores;
    int threads;
  };
  const Case cases[] = {
      {256, 256, 8, 8},         // exactly 65536 pixels: threaded
      {255, 257, 8, 1},         // 65535 pixels: calling thread only
      {100000, 1, 8, 1},        // never more threads than rows
      {65536, 3, 8, 3},
      {1920, 1080, 0, 1},       // unknown core count counts as one
      {1920, 1080, 1, 1},
      {1920, 1080, 2, 2},
      {1920, 1080, 16, 16},
      {1920, 1080, 64, 16},     // at most 16, the calling thread included
      {65536, 65536, 4, 4},     // 2^32 pixels must not wrap to 0
      {INT_MAX, 2, 4, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RenderThreadCount(c.width, c.height, c.cores), c.threads)
        << c.width << "x" << c.height << " on " << c.cores << " cores";
  }
}

// On real threads, this machine's core count among others: every row is
// rendered exactly once, by as many distinct threads as the count says, and
// never more threads than rows or cores.
TEST(RenderBands, EveryRowOnceOnNoMoreThreadsThanRowsOrCores) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1, 1},     {255, 257},  {256, 256},
                        {65536, 3}, {70000, 17}, {1920, 1080}};
  const unsigned machine = std::thread::hardware_concurrency();
  for (const unsigned cores : {0u, 1u, 3u, machine, 64u}) {
    for (const Size& size : sizes) {
      SCOPED_TRACE(testing::Message() << size.width << "x" << size.height
                                      << " on " << cores << " cores");
      const int threads = RenderThreadCount(size.width, size.height, cores);
      EXPECT_GE(threads, 1);
      EXPECT_LE(threads, std::min<int64_t>(size.height, std::max(cores, 1u)));

      std::vector<std::atomic<int>> renders(size.height);
      std::mutex mutex;
      std::set<std::thread::id> renderers;
      RunBands(size.height, threads, [&](int first, int end) {
        {
          std::lock_guard lock(mutex);
          renderers.insert(std::this_thread::get_id());
        }
        for (int row = first; row < end; ++row) ++renders[row];
      });
      EXPECT_EQ(renderers.size(), static_cast<size_t>(threads));
      for (int row = 0; row < size.height; ++row) {
        ASSERT_EQ(renders[row].load(), 1) << "row " << row;
      }
    }
  }
}

TEST(BandStart, SplitsTenEightyRowsOverSixteenThreads) {
  const int expected[] = {0,   67,  135, 202, 270, 337, 405, 472, 540,
                          607, 675, 742, 810, 877, 945, 1012, 1080};
  for (int band = 0; band <= 16; ++band) {
    EXPECT_EQ(BandStart(1080, 16, band), expected[band]) << "band " << band;
  }
}

TEST(BandStart, BandsCoverEveryRowOnceWithNearEqualSizes) {
  const int heights[] = {1, 2, 15, 16, 17, 257, 1080, 2160, 4321,
                         INT_MAX / 3, INT_MAX};
  for (int height : heights) {
    for (int threads = 1; threads <= std::min(height, 16); ++threads) {
      ASSERT_EQ(BandStart(height, threads, 0), 0);
      ASSERT_EQ(BandStart(height, threads, threads), height);
      const int small = height / threads;
      for (int band = 0; band < threads; ++band) {
        const int rows = BandStart(height, threads, band + 1) -
                         BandStart(height, threads, band);
        ASSERT_TRUE(rows == small || rows == small + 1)
            << height << " rows, " << threads << " threads, band " << band
            << " has " << rows;
      }
    }
  }
}

// A worker that records its band, its start order and its join order, and
// refuses to start when told to, as std::thread does when the system is out
// of threads.
struct WorkerLog {
  std::mutex mutex;
  std::vector<std::pair<int, int>> rendered;
  std::vector<int> started, joined;
  int refuseAt = -1;  // band whose worker cannot be started
};
WorkerLog* gLog = nullptr;

class RecordingWorker {
 public:
  template <typename Fn>
  RecordingWorker(const Fn& fn, int first, int end) : first_(first) {
    if (first == BandStartOf(gLog->refuseAt)) {
      throw std::system_error(std::make_error_code(
          std::errc::resource_unavailable_try_again));
    }
    {
      std::lock_guard lock(gLog->mutex);
      gLog->started.push_back(first);
    }
    thread_ = std::thread([fn, first, end] {
      // Late finishers show up if the caller returns without joining.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      fn(first, end);
    });
  }
  void join() {
    thread_.join();
    std::lock_guard lock(gLog->mutex);
    gLog->joined.push_back(first_);
  }
  static int BandStartOf(int band) { return band < 0 ? -1 : band * 10; }

 private:
  int first_;
  std::thread thread_;
};

class RunBandsTest : public ::testing::Test {
 protected:
  void SetUp() override { gLog = &log_; }
  void TearDown() override { gLog = nullptr; }
  void Run(int height, int threads) {
    RunBands<RecordingWorker>(height, threads, [](int first, int end) {
      std::lock_guard lock(gLog->mutex);
      gLog->rendered.emplace_back(first, end);
    });
  }
  WorkerLog log_;
};

TEST_F(RunBandsTest, RendersEveryBandOnceAndJoinsInStartOrder) {
  Run(40, 4);  // bands start at 0, 10, 20, 30
  std::sort(log_.rendered.begin(), log_.rendered.end());
  EXPECT_EQ(log_.rendered, (std::vector<std::pair<int, int>>{
                               {0, 10}, {10, 20}, {20, 30}, {30, 40}}));
  EXPECT_EQ(log_.started, (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(log_.joined, (std::vector<int>{10, 20, 30}));
}

TEST_F(RunBandsTest, OneThreadRendersEverythingOnTheCaller) {
  Run(40, 1);
  EXPECT_EQ(log_.rendered, (std::vector<std::pair<int, int>>{{0, 40}}));
  EXPECT_TRUE(log_.started.empty());
}

TEST_F(RunBandsTest, FailedStartJoinsTheOthersFirst) {
  log_.refuseAt = 3;  // bands 1 and 2 start; band 3's worker cannot
  EXPECT_THROW(Run(60, 6), std::system_error);
  // Joined before the exception left: their rows are all in, none later.
  EXPECT_EQ(log_.joined, (std::vector<int>{10, 20}));
  std::sort(log_.rendered.begin(), log_.rendered.end());
  EXPECT_EQ(log_.rendered,
            (std::vector<std::pair<int, int>>{{10, 20}, {20, 30}}));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(log_.rendered.size(), 2u);
}

}  // namespace
