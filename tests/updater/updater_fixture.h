// A fresh "run of the host" per test: the updater back to its loaded-plug-in
// state, the fake platform reset, and a private settings folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/counting.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/fake_platform.h"
#include "updater/updater.h"
#include "updater/updater_testing.h"

namespace updater_test {

inline constexpr char kDownloadPage[] = "https://orvo.example/download#doreza";
inline constexpr char kChangelog[] = "https://orvo.example/changelog#doreza";
inline constexpr char kManifestUrl[] =
    "https://orvo.example/updates/doreza.json";
inline constexpr char kPackageUrl[] =
    "https://orvo.example/files/Doreza-1.3.0.pkg";
inline constexpr char kDigest[] =
    "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

using testsupport::Now;

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(updater::test_hooks::WaitForThreads(std::chrono::seconds(5)));
    updater::test_hooks::Reset();
    fake_platform::Reset();
    temp_ = std::make_unique<testsupport::TempDir>("doreza-updater");
    dir_ = temp_->Path();
    std::filesystem::create_directory(dir_ + "/downloads");
    fake_platform::Set([this](fake_platform::Results& r) {
      r.settingsDir = dir_;
      r.downloadDir = dir_ + "/downloads";
    });
  }

  void TearDown() override {
    EXPECT_TRUE(updater::test_hooks::WaitForThreads(std::chrono::seconds(5)));
    fake_platform::Reset();
    temp_.reset();
  }

  // Ends this run of the host and starts the next one: the file stays, the
  // in-memory state goes.
  void Restart() {
    ASSERT_TRUE(updater::test_hooks::WaitForThreads(std::chrono::seconds(5)));
    updater::test_hooks::Reset();
  }

  // The first draw of the header, then waits for a background check it may
  // have started.
  void FirstDraw() {
    updater::OnHeaderShown();
    ASSERT_TRUE(updater::test_hooks::WaitForThreads(std::chrono::seconds(5)));
  }

  std::string SettingsPath() const { return dir_ + "/settings.txt"; }

  // What the settings folder holds, sorted.
  std::vector<std::string> FilesInSettingsDir() const {
    return temp_->Entries();
  }

  void WriteSettings(const std::string& bytes) const {
    std::ofstream out(SettingsPath(), std::ios::binary);
    out << bytes;
  }

  std::string ReadSettings() const {
    std::ifstream in(SettingsPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  bool SettingsExist() const {
    return std::filesystem::exists(SettingsPath());
  }

  // A manifest the fake's HttpGet will deliver.
  static void ServeManifest(const std::string& body) {
    fake_platform::Set([&](fake_platform::Results& r) {
      r.httpGetOk = true;
      r.httpBody = body;
    });
  }

  std::unique_ptr<testsupport::TempDir> temp_;
  std::string dir_;  // the settings folder, with downloads/ inside
};

}  // namespace updater_test
