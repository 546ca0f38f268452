// doreza describe as a user runs it: its JSON contract and its errors.

#include <gtest/gtest.h>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "build_values.h"
#include "doreza_version.h"
#include "tests/support/run_command.h"

namespace {

using ToolRun = testsupport::CommandResult;

// The shell joins stderr to stdout, so run.out holds error text too, and a stray message there
// would break the JSON parse below. The arguments reach the shell unquoted.
ToolRun Doreza(const std::string& args) {
  return testsupport::RunCommand(std::string(DOREZA_TOOL) + " " + args +
                                 " 2>&1");
}

TEST(DescribeCli, JsonCarriesWhatTheHostSaw) {
  struct HostCase {
    const char* option;
    std::vector<std::string> formats;
    int headerFlags;
  };
  // After Effects has no pixel formats listed, and the empty vector compares as the JSON array [],
  // so the key must still be present.
  const HostCase hosts[] = {{"--host ae", {}, 65},
                            {"--host premiere", {"BGra", "bgra"}, 2}};
  for (const HostCase& c : hosts) {
    const ToolRun run = Doreza(std::string("describe --json ") + c.option);
    // Stops here on failure, showing the tool's output, since parse would throw on text that is
    // not JSON.
    ASSERT_EQ(run.status, 0) << run.out;
    const auto j = nlohmann::json::parse(run.out);
    // at() throws when a key is absent, so renaming or dropping a field fails the test as surely
    // as a wrong value.
    const auto& reg = j.at("registration");
    EXPECT_EQ(reg.at("name"), "ORVO Doreza");
    EXPECT_EQ(reg.at("match_name"), "Orvo Doreza");
    EXPECT_EQ(reg.at("category"), "ORVO");
    EXPECT_EQ(reg.at("entry_point"), "EffectMain");
    EXPECT_EQ(reg.at("kind"), "eFKT");
    EXPECT_EQ(reg.at("api_version"), nlohmann::json({13, 29}));
    EXPECT_EQ(reg.at("reserved"), 8);
    EXPECT_EQ(reg.at("support_url"), std::string("https://") + kSiteHost);
    const std::string firstLine =
        std::string("ORVO Doreza ") + kVersionText + "\r";
    // Only the first line is fixed; whatever follows its carriage return may change freely. A
    // shorter text fails the comparison without substr throwing.
    EXPECT_EQ(j.at("about").get<std::string>().substr(0, firstLine.size()),
              firstLine);
    EXPECT_EQ(j.at("version_word"), kVersionWord);
    EXPECT_EQ(j.at("out_flags"), 33588224);
    EXPECT_EQ(j.at("out_flags2"), 134217728);
    EXPECT_EQ(j.at("pixel_formats"), nlohmann::json(c.formats));
    EXPECT_EQ(j.at("num_params"), 7);
    const auto& params = j.at("params");
    // Every parameter counted is listed, the host's input layer first.
    ASSERT_EQ(params.size(), 7u);
    // Later checks pick parameters by position, which this ties to the index each one reports.
    for (size_t i = 0; i < params.size(); ++i) {
      EXPECT_EQ(params[i].at("index"), i);
    }
    EXPECT_EQ(params[0].at("type"), 0);  // PF_Param_LAYER
    EXPECT_EQ(params[1].at("ui_flags"), c.headerFlags);
    EXPECT_EQ(params[2].at("choices"), nlohmann::json({"Black", "White"}));
    EXPECT_EQ(params[4].at("name"), "Softness");
    EXPECT_EQ(params[4].at("default"), 255.0);
    EXPECT_EQ(params[4].at("precision"), 0);
    // The id is separate from the position: the parameter at index 6 has id 5.
    EXPECT_EQ(params[6].at("id"), 5);
  }
}

}  // namespace
