// A simulated host with the header test module (fake updater and platform)
// and a header panel to send draw, click and cursor events to; helpers read
// the Drawbot calls the host recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fakes/header_fakes.h"
#include "host/simulated/header_events.h"
#include "host/simulated/render_frame.h"
#include "host/simulated/simulated_host.h"
#include "tests/support/counting.h"

namespace header_test {

inline const host::PluginModule& Module() {
  static std::unique_ptr<host::PluginModule> module = [] {
    std::string error;
    auto loaded = host::PluginModule::Load(HEADER_TEST_MODULE, error);
    if (!loaded) ADD_FAILURE() << error;
    return loaded;
  }();
  return *module;
}

inline updater::State Notice(updater::Step step, std::string version = "",
                             std::string link = "") {
  return {step, std::move(version), std::move(link)};
}

// One DrawString as the host saw it.
struct Text {
  std::string text;
  float x = 0, y = 0;
  int alignment = -1;
  int truncation = -1;
  float truncationWidth = -1;
  DRAWBOT_ColorRGBA color{};
  float fontSize = 0;
};

struct Bounds {
  float left = std::numeric_limits<float>::max();
  float top = std::numeric_limits<float>::max();
  float right = std::numeric_limits<float>::lowest();
  float bottom = std::numeric_limits<float>::lowest();
};

inline void ExpectColor(const DRAWBOT_ColorRGBA& actual, float r, float g,
                        float b, float a = 1.0f) {
  EXPECT_FLOAT_EQ(actual.red, r);
  EXPECT_FLOAT_EQ(actual.green, g);
  EXPECT_FLOAT_EQ(actual.blue, b);
  EXPECT_FLOAT_EQ(actual.alpha, a);
}

class HeaderTest : public ::testing::Test {
 protected:
  void SetUp() override { header_fakes::Reset(); }
  void TearDown() override { header_fakes::Reset(); }

  // A started effect, as the hosts have one before they show its header:
  // the out-record holds the flags of its global set-up.
  void Open(host::App app, PF_Rect frame) {
    panel_.reset();
    host_ = std::make_unique<host::SimulatedHost>(Module(), app);
    panel_ = std::make_unique<host::HeaderPanel>(*host_, frame);
    ASSERT_EQ(host::StartEffect(*host_), PF_Err_NONE);
    host_->suites().ClearLog();
  }
  void OpenAfterEffects(int width = 300) {
    Open(host::App::AfterEffects, host::AfterEffectsTitleRow(width));
  }
  void OpenPremiere() { Open(host::App::Premiere, host::PremiereControlArea()); }

  host::SimulatedHost& hostApp() { return *host_; }
  host::HeaderPanel& panel() { return *panel_; }
  const std::vector<host::DrawbotCall>& calls() {
    return panel_->canvas().Calls();
  }

  std::vector<std::string> Functions() {
    std::vector<std::string> names;
    for (const auto& call : calls()) names.push_back(call.function);
    return names;
  }

  long Count(const std::string& function) {
    return testsupport::CountOf(Functions(), function);
  }

  std::vector<Text> Texts() {
    std::vector<Text> texts;
    for (const auto& call : calls()) {
      if (call.function != "DrawString" || call.result != 0) continue;
      Text t;
      t.text = call.text;
      t.x = call.numbers[0];
      t.y = call.numbers[1];
      t.truncationWidth = call.numbers[2];
      t.alignment = call.option;
      t.truncation = call.truncation;
      t.color = panel_->canvas().Object(call.objects[0])->color;
      t.fontSize = panel_->canvas().Object(call.objects[1])->fontSize;
      texts.push_back(t);
    }
    return texts;
  }

  // The extent of every point given to the path suite: the wordmark.
  Bounds WordmarkBounds() {
    Bounds b;
    for (const auto& call : calls()) {
      if (call.function != "MoveTo" && call.function != "LineTo" &&
          call.function != "BezierTo") {
        continue;
      }
      for (size_t i = 0; i + 1 < call.numbers.size(); i += 2) {
        b.left = std::min(b.left, call.numbers[i]);
        b.right = std::max(b.right, call.numbers[i]);
        b.top = std::min(b.top, call.numbers[i + 1]);
        b.bottom = std::max(b.bottom, call.numbers[i + 1]);
      }
    }
    return b;
  }

  // Every suite and every Drawbot object went back to the host.
  void ExpectAllReturned() {
    EXPECT_TRUE(host_->suites().Outstanding().empty());
    EXPECT_EQ(host_->suites().UnmatchedReleases(), 0);
    EXPECT_EQ(panel_->canvas().LiveObjects(), 0);
  }

  std::unique_ptr<host::SimulatedHost> host_;
  std::unique_ptr<host::HeaderPanel> panel_;
};

}  // namespace header_test
