// Every one of the 2^32 8-bit pixels, in every 8-bit layout, through each
// vector kernel this CPU runs, against the scalar definition, for a table
// of settings. The fast integer path proves its results by an error bound;
// this is the check that the bound and its code hold for 8-bit input.
//
// Run by label: `ctest -L exhaustive` (all settings, several minutes);
// CI runs two of them. Each case spreads its pixels over every core.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "render_test_support.h"

namespace doreza::test {
namespace {

struct Case {
  const char* format;  // PixelTraits<T>::kName
  Settings settings;
};

// Test listings show the case, not its bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.format << ", " << Describe(c.settings);
}

// As the driver fills them: slider value in single precision over 255.
float Slider(int value) { return static_cast<float>(value) / 255.0f; }

// The pixel types of one 32-bit word: all 2^32 of their pixels are few
// enough to try.
template <typename T>
constexpr bool kFourBytes = sizeof(T) == 4;

std::vector<Case> Cases() {
  std::vector<Case> cases;
  ForEachType(PixelTypes{}, [&]<typename T>() {
    if constexpr (!kFourBytes<T>) return;
    const char* format = PixelTraits<T>::kName;
    for (bool white : {false, true}) {
      for (bool matting : {false, true}) {
        for (int softness : {0, 128}) {
          for (int level : {0, 128}) {
            cases.push_back({format, MakeSettings(white, Slider(level),
                                                  Slider(softness), matting,
                                                  true)});
          }
        }
      }
    }
    // The default ramp (black level 0, softness exactly 1) takes paths of
    // its own, with matting (the parameter defaults) and without.
    for (bool white : {false, true}) {
      for (bool matting : {false, true}) {
        cases.push_back(
            {format, MakeSettings(white, 0.0f, Slider(255), matting, true)});
      }
    }
  });
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const Settings& s = info.param.settings;
  return std::string(info.param.format) + "_" +
         (s.whiteBackground ? "white" : "black") + "_" +
         (s.softness == 1.0f ? "full"
                             : s.softness > 0.0f ? "soft" : "hard") + "_" +
         (s.removeMatting ? "matting" : "nomatting") + "_" +
         (s.blackLevel > 0.0f ? "level" : "nolevel");
}

// Pixels are numbered by their 32-bit memory word; a slice is the 2^16
// words sharing their top half, one row.
constexpr int kSliceWidth = 1 << 16;
constexpr uint32_t kSlices = 1u << 16;

template <typename T>
std::string CheckAllPixels(const Settings& settings) {
  static_assert(kFourBytes<T>);
  const auto scalar = kernels::RowsFor<T>(kernels::Isa::kScalar);
  const auto vectors = RunnableVectorKernels<T>();
  std::atomic<uint32_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex lock;
  std::string firstFailure;

  auto work = [&] {
    std::vector<uint32_t> src(kSliceWidth), expected(kSliceWidth),
        got(kSliceWidth);
    auto layer = [](std::vector<uint32_t>& words) {
      PF_LayerDef def{};
      def.data = reinterpret_cast<PF_PixelPtr>(words.data());
      def.rowbytes = kSliceWidth * 4;
      def.width = kSliceWidth;
      def.height = 1;
      return def;
    };
    PF_LayerDef in = layer(src), want = layer(expected), out = layer(got);
    for (uint32_t slice; !failed && (slice = next++) < kSlices;) {
      for (uint32_t i = 0; i < uint32_t(kSliceWidth); ++i) {
        src[i] = (slice << 16) | i;
      }
      scalar(&in, &want, 0, 1, kSliceWidth, settings);
      for (const auto& kernel : vectors) {
        kernel.rows(&in, &out, 0, 1, kSliceWidth, settings);
        if (std::memcmp(got.data(), expected.data(), got.size() * 4) == 0) {
          continue;
        }
        const auto at = std::mismatch(got.begin(), got.end(),
                                      expected.begin()).first - got.begin();
        T input, wrong, right;
        std::memcpy(&input, &src[at], 4);
        std::memcpy(&wrong, &got[at], 4);
        std::memcpy(&right, &expected[at], 4);
        std::lock_guard<std::mutex> hold(lock);
        if (!failed.exchange(true)) {
          firstFailure = kernel.name + ": input " + Describe(input) +
                         " stored " + Describe(wrong) + ", scalar " +
                         Describe(right);
        }
        return;
      }
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < cores; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  return firstFailure;
}

class Vector : public ::testing::TestWithParam<Case> {};

TEST_P(Vector, Exact) {
  if (RunnableVectorKernels<PF_Pixel>().empty()) {
    GTEST_SKIP() << "no vector unit on this CPU";
  }
  const Case& c = GetParam();
  std::string failure;
  ForEachType(PixelTypes{}, [&]<typename T>() {
    if constexpr (kFourBytes<T>) {
      if (std::string(c.format) == PixelTraits<T>::kName) {
        failure = CheckAllPixels<T>(c.settings);
      }
    }
  });
  EXPECT_EQ(failure, "") << Describe(c.settings);
}

INSTANTIATE_TEST_SUITE_P(, Vector,
                         ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace doreza::test
