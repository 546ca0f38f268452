// doreza header from the outside: the real tool and module, a settings file
// of our own, and the picture it writes.

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Runs doreza with `args` and the configuration folder `config`; the exit
// status, and the first line of what it wrote to standard error.
struct ToolRun {
  int status = -1;
  std::string error;
};

ToolRun Doreza(const std::vector<std::string>& args, const fs::path& config) {
  const fs::path errors = config / "stderr.txt";
  std::string command = "XDG_CONFIG_HOME=";
  command.append(Quote(config.string())).append(" ");
  command.append(Quote(DOREZA_TOOL)).append(" header");
  for (const std::string& arg : args) command.append(" ").append(Quote(arg));
  command.append(" 2>").append(Quote(errors.string()));
  const int raw = std::system(command.c_str());
  ToolRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(errors);
  std::getline(in, run.error);
  return run;
}

class HeaderCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("doreza-header-" + std::string(info->name()) + "-" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "Orvo" / "Doreza");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(HeaderCliTest, BadOptionsAreUsageErrors) {
  const std::string out = (dir_ / "h.png").string();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {out, "--host", "resolve"},
      {out, "--width", "0"},
      {out, "--scale", "x"},
      {out, "--click"},
      {out, "--host", "premiere", "--width", "500"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const ToolRun run = Doreza(args, dir_);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.error.rfind("doreza header: ", 0), 0u) << run.error;
  }
  EXPECT_FALSE(fs::exists(out));
}

// Pixels tinted towards the notice colour (212, 255, 58): green well above
// blue, which no grey of the panel, wordmark or version has.
bool Signal(const unsigned char* bgra) {
  return bgra[1] > bgra[0] + 40 && bgra[1] >= bgra[2];
}

TEST_F(HeaderCliTest, NoticeColourOnlyWhereTheNoticeIs) {
  const long now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // A known newer version, checked just now: the notice shows and no
  // background check is due.
  std::ofstream(dir_ / "Orvo" / "Doreza" / "settings.txt")
      << "auto=1\nlast_check=" << now << "\nlatest=1.3.0\nseen=1.2.0\n";
  const fs::path png = dir_ / "header.png";
  const ToolRun run = Doreza({png.string(), "--host", "ae", "--width", "400"}, dir_);
  ASSERT_EQ(run.status, 0) << run.error;

  cairo_surface_t* image =
      cairo_image_surface_create_from_png(png.string().c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(image), 400);
  ASSERT_EQ(cairo_image_surface_get_height(image), 22);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);

  // The notice is right-aligned 8 pixels inside the right edge, in the
  // right half of a 400-pixel row.
  int inside = 0, outside = 0;
  for (int y = 0; y < 22; ++y) {
    for (int x = 0; x < 400; ++x) {
      if (!Signal(data + y * stride + 4 * x)) continue;
      (x >= 200 && x < 393 ? inside : outside) += 1;
    }
  }
  cairo_surface_destroy(image);
  EXPECT_GT(inside, 50);
  EXPECT_EQ(outside, 0);
}

}  // namespace
