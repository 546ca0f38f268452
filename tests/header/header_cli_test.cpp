// doreza header from the outside: the real tool and module, settings files
// of our own, and the pictures it writes. A preview must leave the user's
// home as it was and send nothing; --live runs the updater for real.

#include <arpa/inet.h>
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/counting.h"
#include "tests/support/run_command.h"
#include "tests/support/scoped_env.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Now;

testsupport::ProgramResult Header(std::vector<std::string> args) {
  args.insert(args.begin(), {DOREZA_TOOL, "header"});
  return testsupport::RunProgram(args);
}

// Every file and folder under `root`, with the contents of the files.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string text;
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    tree[fs::relative(entry.path(), root).string()] = text;
  }
  return tree;
}

// A loopback port that counts the connections made to it. Pointed at as
// the HTTPS proxy, it sees any request the tool starts, before a name is
// looked up.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(listen(fd_, 16), 0);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Connections() {
    int count = 0;
    for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0;) {
      close(client);
      ++count;
    }
    return count;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A user's home with the given settings (none when empty), the tool's
// temporary folder beside it, and requests pointed at a listener.
class HeaderCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_ / "home");
    fs::create_directories(home_ / "tmp");
    env_.Set("HOME", home_ / "home");
    env_.Set("XDG_CONFIG_HOME", std::nullopt);
    env_.Set("XDG_RUNTIME_DIR", std::nullopt);
    env_.Set("TMPDIR", home_ / "tmp");
    for (const char* proxy : {"https_proxy", "HTTPS_PROXY", "ALL_PROXY"}) {
      env_.Set(proxy, listener_.Url());
    }
    env_.Set("NO_PROXY", std::nullopt);
  }
  void WriteSettings(const std::string& text) {
    const fs::path folder = fs::path(home_ / "home") / ".config/Orvo/Doreza";
    fs::create_directories(folder);
    std::ofstream(folder / "settings.txt") << text;
  }
  std::string Out(const std::string& name) { return out_ / name; }

  testsupport::TempDir home_{"doreza-header-home"};
  testsupport::TempDir out_{"doreza-header-out"};
  testsupport::ScopedEnv env_;
  Listener listener_;
};

TEST_F(HeaderCliTest, PreviewLeavesHomeAsItWasAndSendsNothing) {
  // Settings as a user has them; a check is due, and a newer version is
  // known, so a click on the notice would start a download.
  const std::string settings = "auto=1\nlatest=1.3.0\nseen=1.2.0\n";
  for (const std::string& text : {std::string(), settings}) {
    SCOPED_TRACE(text.empty() ? "no settings" : "settings");
    if (!text.empty()) WriteSettings(text);
    const auto before = Tree(home_ / "home");
    const auto run = Header({Out("h.png"), "--click", "380", "11"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Tree(home_ / "home"), before);
    EXPECT_TRUE(fs::is_empty(home_ / "tmp"));  // its own folder is gone
    EXPECT_EQ(listener_.Connections(), 0);
  }
}

TEST_F(HeaderCliTest, LiveRunsTheUpdaterWithTheUsersSettings) {
  const auto run = Header({Out("h.png"), "--live"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::ifstream saved(home_ / "home/.config/Orvo/Doreza/settings.txt");
  std::string text(std::istreambuf_iterator<char>(saved), {});
  EXPECT_NE(text.find("seen="), std::string::npos) << text;
}

// Pixels tinted towards the notice colour (212, 255, 58): green well above
// blue, which no grey of the panel, wordmark or version has.
bool Signal(const unsigned char* bgra) {
  return bgra[1] > bgra[0] + 40 && bgra[1] >= bgra[2];
}

struct Picture {
  std::vector<unsigned char> bytes;
  int inside = 0, outside = 0;  // notice-coloured pixels, by where
};

// A 400 x 22 After Effects title row; the notice is right-aligned 8 pixels
// inside the right edge, in the right half.
Picture ReadTitleRow(const std::string& path) {
  Picture picture;
  cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
  EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(image), 400);
  EXPECT_EQ(cairo_image_surface_get_height(image), 22);
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    picture.bytes.assign(data, data + stride * 22);
    for (int y = 0; y < 22; ++y) {
      for (int x = 0; x < 400; ++x) {
        if (!Signal(data + y * stride + 4 * x)) continue;
        (x >= 200 && x < 393 ? picture.inside : picture.outside) += 1;
      }
    }
  }
  cairo_surface_destroy(image);
  return picture;
}

TEST_F(HeaderCliTest, UsersNoticeOnlyWhereNoticeIs) {
  // A known newer version, checked just now.
  WriteSettings("auto=1\nlast_check=" + std::to_string(Now()) +
                "\nlatest=1.3.0\nseen=1.2.0\n");
  const auto run = Header({Out("h.png"), "--host", "ae", "--width", "400"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Picture picture = ReadTitleRow(Out("h.png"));
  EXPECT_GT(picture.inside, 50);
  EXPECT_EQ(picture.outside, 0);
}

TEST_F(HeaderCliTest, EveryStateDrawsItsOwnNotice) {
  std::vector<std::vector<unsigned char>> drawn;
  for (const char* state :
       {"none", "available", "downloading", "restart", "updated", "failed"}) {
    SCOPED_TRACE(state);
    const std::string out = Out(std::string(state) + ".png");
    const auto run = Header({out, "--state", state});
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture picture = ReadTitleRow(out);
    if (std::string(state) == "none") {
      EXPECT_EQ(picture.inside + picture.outside, 0);
    }
    for (const auto& other : drawn) EXPECT_NE(picture.bytes, other);
    drawn.push_back(picture.bytes);
  }
  // The version asked for is the one drawn.
  ASSERT_EQ(Header({Out("a.png"), "--state", "available", "--latest",
                    "7.0.0"}).status, 0);
  EXPECT_NE(ReadTitleRow(Out("a.png")).bytes, drawn[1]);
  EXPECT_TRUE(Tree(home_ / "home").empty());
  EXPECT_EQ(listener_.Connections(), 0);
}

// The picture replaces the one under its name only when whole, flushed,
// through a symlink into its target; a folder is refused before drawing and
// a full disk with its reason, the old picture kept and nothing left over.
TEST_F(HeaderCliTest, OutputIsReplacedOnlyWhenWhole) {
  fs::create_directory(Out("folder.png"));
  auto run = Header({Out("folder.png")});
  EXPECT_EQ(run.status, 2);
  // The sanitizer builds may report on stderr after our line.
  EXPECT_EQ(run.err.rfind("doreza header: cannot write '" + Out("folder.png") +
                              "': Is a directory\n",
                          0),
            0u)
      << run.err;

  fs::create_directory(Out("real"));
  std::ofstream(Out("real/h.png")) << "old";
  fs::create_symlink("real/h.png", Out("link.png"));
  run = Header({Out("link.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(Out("link.png")));
  ReadTitleRow(Out("real/h.png"));  // a whole 400 x 22 picture

  testsupport::SmallDisk disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  std::ofstream(disk / "h.png") << "old";
  disk.Fill();
  run = Header({disk / "h.png"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("doreza header: cannot write '" + (disk / "h.png") +
                              "': No space left on device\n",
                          0),
            0u)
      << run.err;
  EXPECT_EQ(Tree(disk / ""), (std::map<std::string, std::string>{
                                 {"filler", Tree(disk / "")["filler"]},
                                 {"h.png", "old"}}));
}

}  // namespace
