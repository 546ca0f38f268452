// A frei0r frame over the band rule when the system runs out of threads:
// frei0r has no error to give the host, so the frame must still come back
// whole, and with no band rendered twice, which a frame rendered in place
// would show.

#include "frei0r/bgra_frame.h"

#include <gtest/gtest.h>

#include <system_error>
#include <thread>
#include <vector>

#include "tests/frei0r/bgra_frames.h"

namespace {

using doreza::frei0r::RenderBgraFrame;
using frei0rtest::Plate;
using frei0rtest::Reference;

// Starts real threads until `gStartable` have started, then refuses, as
// std::thread does when the system is out of threads.
int gStartable = 0;

class RefusingWorker {
 public:
  template <typename Fn>
  RefusingWorker(const Fn& fn, int first, int end) {
    if (gStartable-- <= 0) {
      throw std::system_error(
          std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    thread_ = std::thread(fn, first, end);
  }
  void join() { thread_.join(); }

 private:
  std::thread thread_;
};

TEST(BgraFrame, FailedStartsLeaveNoBandUndoneOrTwice) {
  const int width = 256, height = 301;  // threaded, 301 rows over 6 bands
  const auto plate = Plate(width, height, 17);
  const doreza::Settings settings{
      .whiteBackground = false, .blackLevel = 0.2f, .softness = 0.3f};
  const auto expected = Reference(plate, width, height, settings);
  for (int startable : {0, 1, 4, 5}) {
    SCOPED_TRACE(testing::Message() << startable << " of 5 workers start");
    std::vector<uint8_t> out(plate.size());
    gStartable = startable;
    RenderBgraFrame<RefusingWorker>(plate.data(), out.data(), width, height,
                                    settings, 6);
    EXPECT_EQ(out, expected);

    auto inPlace = plate;
    gStartable = startable;
    RenderBgraFrame<RefusingWorker>(inPlace.data(), inPlace.data(), width,
                                    height, settings, 6);
    EXPECT_EQ(inPlace, expected);
  }
}

}  // namespace
