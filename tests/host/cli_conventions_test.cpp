// The doreza tool's command-line conventions, in process: values after
// "=", --version, the describe table's flags, the message for a pattern
// that names no file, and the shell completion made from the option tables.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "doreza_version.h"
#include "host/tool/cli.h"
#include "host/tool/cli_docs.h"
#include "host/tool/cli_options.h"
#include "host/tool/frame_pattern.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace host::cli {
namespace {

using Words = std::vector<std::string>;

// What Parse made of a command line, as one comparable text.
std::string Shape(const Command& command, const Words& args) {
  const ParsedArgs parsed = Parse(command, args);
  std::string shape;
  for (const std::string& word : parsed.positional) shape += "[" + word + "]";
  for (const Option& option : command.options) {
    if (!parsed.Has(option.name)) continue;
    shape += std::string(" ") + option.name;
    for (const std::string& value : parsed.Values(option.name)) {
      shape += "=" + value;
    }
  }
  return shape;
}

TEST(CliConventions, ValueAfterEqualsIsTheNextWord) {
  struct Case {
    const Command& command;
    Words attached, separate;
  };
  const Case cases[] = {
      {kRenderCommand,
       {"in.png", "--background=white", "out.png", "--softness=12.5"},
       {"in.png", "--background", "white", "out.png", "--softness", "12.5"}},
      // Only the first "=" splits; the value keeps the rest.
      {kRenderCommand,
       {"a", "b", "--plugin=/x/y=z.so"},
       {"a", "b", "--plugin", "/x/y=z.so"}},
      // The first of two values attached, the second after it.
      {kHeaderCommand,
       {"h.png", "--click=10", "5", "--click", "3", "4"},
       {"h.png", "--click", "10", "5", "--click", "3", "4"}},
      {kDescribeCommand, {"--host=premiere"}, {"--host", "premiere"}},
      // An empty value is a value, for the option's own check to refuse.
      {kRenderCommand, {"a", "b", "--depth="}, {"a", "b", "--depth", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shape(c.command, c.attached), Shape(c.command, c.separate))
        << c.attached[1];
  }
}

TEST(CliConventions, ValueAfterEqualsErrorsNameTheOption) {
  struct Case {
    const Command& command;
    Words args;
    std::string error;
  };
  const Case cases[] = {
      {kDescribeCommand, {"--json=yes"}, "--json takes no value"},
      {kRenderCommand, {"a", "b", "--colour=red"},
       "unknown option '--colour' (doreza render --help)"},
      {kRenderCommand, {"a", "b", "--depth=8", "--depth=16"},
       "--depth given more than once"},
      {kHeaderCommand, {"h.png", "--click=10"},
       "--click needs 2 values (X Y)"},
  };
  for (const Case& c : cases) {
    try {
      Parse(c.command, c.args);
      ADD_FAILURE() << c.error << ": accepted";
    } catch (const UsageError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

// Main's exit status and what it printed to standard output.
std::pair<int, std::string> RunMain(const Words& args) {
  testing::internal::CaptureStdout();
  const int status = Main(args);
  return {status, testing::internal::GetCapturedStdout()};
}

TEST(CliConventions, VersionIsTheProjectsVersion) {
  EXPECT_EQ(RunMain({"--version"}),
            std::make_pair(0, std::string("doreza ") + kVersionText + "\n"));
}

// Flags in hex with the names of their bits; the header's slot, which has
// no name, as what it is.
TEST(CliConventions, DescribeNamesFlagsAndTheHeaderSlot) {
  struct Case {
    const char* host;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"ae",
       {"Out flags     0x02008400 (PIX_INDEPENDENT | CUSTOM_UI | "
        "DEEP_COLOR_AWARE)\n",
        "Out flags2    0x08000000 (SUPPORTS_THREADED_RENDERING)\n",
        "  1  (effect header)        type=NO_DATA id=6 ui_flags=0x00000041 "
        "(TOPIC | DONT_ERASE_TOPIC) ui_width=0 ui_height=0\n",
        "  0  (input layer)          type=LAYER\n",
        "  2  \"Background Color\"     type=POPUP "}},
      {"premiere",
       {"  1  (effect header)        type=NO_DATA id=6 ui_flags=0x00000002 "
        "(CONTROL) ui_width=440 ui_height=22\n"}},
  };
  for (const Case& c : cases) {
    const auto [status, out] =
        RunMain({"describe", "--host", c.host, "--plugin", DOREZA_MODULE});
    ASSERT_EQ(status, 0);
    for (const std::string& line : c.lines) {
      EXPECT_NE(out.find(line), std::string::npos) << line << "in\n" << out;
    }
  }
}

TEST(CliConventions, PatternWithoutFilesExplains) {
  struct Case {
    std::string path, message;
  };
  const Case cases[] = {
      {"out/seq/flare.####.png",
       "no file in 'out/seq' matches 'flare.####.png': #### stands for a "
       "frame number in at least 4 digits, zeros in front, as in "
       "'flare.0001.png'"},
      {"shot_%03d.exr",
       "no file in the current folder matches 'shot_%03d.exr': %03d stands "
       "for a frame number in at least 3 digits, zeros in front, as in "
       "'shot_001.exr'"},
      {"/plates/a.%d.tif",
       "no file in '/plates' matches 'a.%d.tif': %d stands for a frame "
       "number in digits without zeros in front, as in 'a.1.tif'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NoFrameMessage(c.path, FindPattern(c.path)), c.message);
  }
}

// The completion script as bash runs it: what it offers after the words
// typed so far.
TEST(CliConventions, CompletionOffersWordsAndChoices) {
  testsupport::TempDir folder("doreza-completion");
  const std::string script = folder / "doreza";
  {
    std::ofstream out(script);
    WriteBashCompletion(out);
  }
  struct Case {
    std::string words;  // the command line, the last word being completed
    std::string offered;
  };
  const Case cases[] = {
      {"doreza ''", "describe render header --help --version"},
      {"doreza re", "render"},
      {"doreza render in.png out.png --back", "--background"},
      {"doreza render in.png out.png --background ''", "black white"},
      {"doreza render a b --depth 3", "32f"},
      {"doreza header h.png --state d", "downloading"},
      {"doreza describe --j", "--json"},
      // A value to type: nothing offered.
      {"doreza render a b --softness ''", ""},
  };
  std::string program = "source '" + script + "'\n";
  for (const Case& c : cases) {
    program += "COMP_WORDS=(" + c.words +
               "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _doreza; "
               "echo \"${COMPREPLY[*]}\"\n";
  }
  const testsupport::ProgramResult run =
      testsupport::RunProgram({"/bin/bash", "-c", program});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::istringstream lines(run.out);
  for (const Case& c : cases) {
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, c.offered) << c.words;
  }
}

// The man page holds every option of every subcommand, hyphens escaped as
// roff needs them.
TEST(CliConventions, ManPageListsEveryOption) {
  std::ostringstream page;
  WriteManPage(page);
  for (const Subcommand& sub : Subcommands()) {
    EXPECT_NE(page.str().find(std::string(".SS \"") + sub.command.name),
              std::string::npos);
    for (const Option& option : sub.command.options) {
      std::string escaped;
      for (const char* c = option.name; *c != '\0'; ++c) {
        escaped += *c == '-' ? std::string("\\-") : std::string(1, *c);
      }
      EXPECT_NE(page.str().find(".TP\n\\fB" + escaped + "\\fR"),
                std::string::npos)
          << option.name;
    }
  }
}

}  // namespace
}  // namespace host::cli
