// The version is written once, in CMake. Every copy the hosts, the user and
// the updater see must be that one: a release that bumped only some would
// show one version and compare another.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/simulated/header_events.h"
#include "host/simulated/render_frame.h"
#include "tests/effect/plugin_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What follows the first `marker` in `text` (and then `opening`, when
// given) up to `end`, or "(missing)".
std::string After(const std::string& text, const std::string& marker,
                  const std::string& opening, char end) {
  size_t at = text.find(marker);
  if (at == std::string::npos) return "(missing)";
  at += marker.size();
  if (!opening.empty()) {
    at = text.find(opening, at);
    if (at == std::string::npos) return "(missing)";
    at += opening.size();
  }
  const size_t stop = text.find(end, at);
  return stop == std::string::npos ? "(missing)" : text.substr(at, stop - at);
}

// my_version read back as the hosts unpack it: version in bits 19-21 with
// its high bits in 26-29, sub-version 15-18, patch level 11-14.
std::string Unpacked(A_u_long word) {
  const unsigned major = ((word >> 19) & 0x7) | (((word >> 26) & 0xF) << 3);
  return std::to_string(major) + "." + std::to_string((word >> 15) & 0xF) +
         "." + std::to_string((word >> 11) & 0xF);
}

class VersionTest : public doreza_test::PluginTest {
 protected:
  void SetUp() override {
    fs::create_directories(config_ / "Orvo" / "Doreza");
    // Automatic checks off: the updater reads and writes its settings but
    // asks no server.
    std::ofstream(config_ / "Orvo" / "Doreza" / "settings.txt") << "auto=0\n";
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }

  testsupport::TempDir folder_{"doreza-version"};
  fs::path config_ = folder_.Path();
};

TEST_F(VersionTest, EveryCopyIsTheProjectVersion) {
  const std::string version = DOREZA_PROJECT_VERSION;
  auto h = MakeHost(host::App::AfterEffects);
  host::HeaderPanel panel(*h, host::AfterEffectsTitleRow(400));
  ASSERT_EQ(host::StartEffect(*h), PF_Err_NONE);
  const A_u_long word = h->outData().my_version;
  EXPECT_EQ(Unpacked(word), version) << "version word " << word;

  h->ResetOutData();
  ASSERT_EQ(h->Send(PF_Cmd_ABOUT), PF_Err_NONE);
  const std::string about = h->outData().return_msg;
  EXPECT_EQ(about.substr(0, about.find('\r')), "ORVO Doreza " + version);

  // The header's label, and the updater's own version, which it records
  // as seen at the first draw.
  ASSERT_EQ(panel.Draw(), PF_Err_NONE);
  std::string label = "(none)";
  for (const host::DrawbotCall& call : panel.canvas().Calls()) {
    if (call.function == "DrawString") {
      label = call.text;
      break;
    }
  }
  EXPECT_EQ(label, version);
  const std::string settings =
      ReadFile(config_ / "Orvo" / "Doreza" / "settings.txt");
  EXPECT_EQ(After(settings, "seen=", "", '\n'), version) << settings;

  // What macOS and the hosts read from the bundle before loading it.
  const fs::path bundle = DOREZA_BUNDLE_FILES;
  const std::string plist = ReadFile(bundle / "Info.plist");
  EXPECT_EQ(After(plist, "CFBundleShortVersionString</key>", "<string>", '<'),
            version);
  EXPECT_EQ(After(plist, "CFBundleVersion</key>", "<string>", '<'), version);
  const std::string pipl = ReadFile(bundle / "Doreza.r");
  EXPECT_EQ(After(pipl, "AE_Effect_Version {", " ", ' '),
            std::to_string(word));
}

}  // namespace
