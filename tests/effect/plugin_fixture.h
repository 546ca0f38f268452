// Loads the built module into a fresh simulated host for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/simulated/simulated_host.h"

namespace doreza_test {

inline const host::PluginModule& Module() {
  static std::unique_ptr<host::PluginModule> module = [] {
    std::string error;
    auto loaded = host::PluginModule::Load(host::PluginModule::DefaultPath(),
                                           error);
    if (!loaded) ADD_FAILURE() << error;
    return loaded;
  }();
  return *module;
}

class PluginTest : public ::testing::Test {
 protected:
  std::unique_ptr<host::SimulatedHost> MakeHost(host::App app) {
    return std::make_unique<host::SimulatedHost>(Module(), app);
  }

  // Every command must give back each suite it took.
  static void ExpectBalanced(host::SimulatedHost& h) {
    EXPECT_TRUE(h.suites().Outstanding().empty());
    EXPECT_EQ(h.suites().UnmatchedReleases(), 0);
  }
};

}  // namespace doreza_test
