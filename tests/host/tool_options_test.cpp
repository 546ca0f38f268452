// Each doreza subcommand's option table as a user meets it: --help, and the
// ways a command line can be wrong, each named in one line with exit 2 and
// nothing written. The cases run in process; the first of each kind also
// runs as the doreza program, so the exit status and streams are the
// process's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/host/tool_in_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs doreza command lines and checks the exit status, both output streams and, for usage errors,
// the output folder. Two helpers do the checking, one for usage errors and one for help, and both
// start a real process just for their first entry. The tests for describe, render and header pass
// them the option names, the number of defaults and the faulty lines; the last test covers an
// absent or unknown command and the top-level help by itself.
struct Case {
  std::vector<std::string> args;  // after "doreza"; OUT is a file in a
                                  // fresh folder
  std::string mentions;           // in the one line of a usage error
};

enum class Run { Here, AsProcess };

// The process form needs the program's path as its first argument, while the in-process entry
// takes only what follows it.
testsupport::ProgramResult Doreza(const std::vector<std::string>& args,
                                  Run how) {
  if (how == Run::Here) return toolhere::RunTool(args);
  std::vector<std::string> argv = {DOREZA_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::RunProgram(argv);
}

// The command comes with a leading space, as in " describe", because it is joined directly to
// "doreza" to form the expected start of the message.
void ExpectUsageErrors(const std::string& command,
                       const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // A new folder for each case means that any entry found in it afterwards was written by this
    // command line.
    testsupport::TempDir folder("doreza-options");
    std::vector<std::string> args;
    std::string shown;
    for (const std::string& arg : c.args) {
      // Only an argument that is exactly OUT is replaced; the trace text keeps the word itself.
      args.push_back(arg == "OUT" ? folder / "out.png" : arg);
      shown += arg + " ";
    }
    for (const Run how : {Run::Here, Run::AsProcess}) {
      // The loop variable is a reference into the vector, so comparing addresses finds the first
      // case by position, even if a later one has equal contents.
      if (how == Run::AsProcess && &c != &cases.front()) continue;
      SCOPED_TRACE(shown + (how == Run::Here ? "(in process)" : "(process)"));
      const testsupport::ProgramResult run = Doreza(args, how);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      // The newline that ends the message is the one counted, so a second line would fail here.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1)
          << run.err;
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      EXPECT_EQ(run.err.rfind("doreza" + command, 0), 0u) << run.err;
      EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
      EXPECT_TRUE(folder.Entries().empty());
    }
  }
}

// --help anywhere prints the synopsis and a line for every option, with
// its meaning and default, and exits 0.
void ExpectHelp(const std::string& command,
                const std::vector<std::string>& options, int defaults) {
  // Help must win in each position: alone, in its short form after a valid option, and after an
  // unknown option that would otherwise be a usage error.
  const std::vector<std::vector<std::string>> extras = {
      {"--help"}, {"--host", "ae", "-h"}, {"--bogus", "--help"}};
  for (const std::vector<std::string>& extra : extras) {
    std::vector<std::string> args = {command};
    args.insert(args.end(), extra.begin(), extra.end());
    const testsupport::ProgramResult run =
        Doreza(args, &extra == &extras.front() ? Run::AsProcess : Run::Here);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("usage: doreza " + command + " ", 0), 0u)
        << run.out;
    for (const std::string& option : options) {
      // The line break, the two-space indent and the trailing space tie the match to the option's
      // own line, so a mention inside another option's description does not count.
      EXPECT_NE(run.out.find("\n  " + option + " "), std::string::npos)
          << option << " missing from\n" << run.out;
    }
    int shown = 0;
    for (size_t at = run.out.find("(default:"); at != std::string::npos;
         at = run.out.find("(default:", at + 1)) {
      ++shown;
    }
    // The total is exact, so an added option that prints a default fails here even if its name was
    // not added to the list.
    EXPECT_EQ(shown, defaults) << run.out;
  }
}

TEST(ToolOptions, Describe) {
  ExpectHelp("describe", {"--host", "--json", "--plugin"}, 2);
  // A positional argument is refused too: OUT becomes a path ending in out.png, so the message is
  // searched for that file name.
  ExpectUsageErrors(" describe", {
      {{"describe", "--colour"}, "'--colour'"},
      {{"describe", "--host"}, "--host needs a value"},
      {{"describe", "--host", "resolve"}, "resolve"},
      {{"describe", "--host", "ae", "--host", "premiere"},
       "--host given more than once"},
      {{"describe", "--json", "--json"}, "--json given more than once"},
      {{"describe", "OUT"}, "out.png"},
      {{"describe", "--plugin", "/nonexistent/Doreza.so"},
       "/nonexistent/Doreza.so"},
      // A real shared library that is not a plug-in.
      {{"describe", "--plugin", "/lib/x86_64-linux-gnu/libz.so.1"},
       "libz.so.1"},
  });
}

TEST(ToolOptions, Render) {
  ExpectHelp("render",
             {"--host", "--depth", "--background", "--black-level",
              "--softness", "--remove-matting", "--clip-hdr", "--frames",
              "--missing", "--max-pixels", "--plugin"},
             11);
  // The test does not create in.png, yet the expected text names the faulty option, so options
  // have to be judged before the input is read.
  ExpectUsageErrors(" render", {
      {{"render"}, "INPUT and OUTPUT"},
      {{"render", "in.png", "OUT", "--bogus", "1"}, "'--bogus'"},
      {{"render", "in.png", "OUT", "--depth"}, "--depth needs a value"},
      {{"render", "in.png", "OUT", "--host", "ae", "--host", "premiere"},
       "--host given more than once"},
      {{"render", "in.png", "OUT", "--softness", "3", "--softness", "4"},
       "--softness given more than once"},
  });
}

TEST(ToolOptions, Header) {
  ExpectHelp("header",
             {"--host", "--width", "--scale", "--click", "--live", "--state",
              "--latest", "--plugin"},
             7);
  // Some cases are about combinations: --width with the premiere host, --latest without --state,
  // and --live beside --state. Others are about the form of a value, such as 1.3, which has two
  // numbers where 1.3.0 has three.
  ExpectUsageErrors(" header", {
      {{"header"}, "OUTPUT"},
      {{"header", "OUT", "other.png"}, "other.png"},
      {{"header", "OUT", "--host", "resolve"}, "resolve"},
      {{"header", "OUT", "--host", "ae", "--host", "premiere"},
       "--host given more than once"},
      {{"header", "OUT", "--width", "0"}, "--width"},
      {{"header", "OUT", "--scale", "x"}, "--scale"},
      {{"header", "OUT", "--click"}, "--click needs 2 values"},
      // "--click 100 200" is one click at (100, 200), not a second file.
      {{"header", "OUT", "--click", "5"}, "--click needs 2 values"},
      {{"header", "OUT", "--click", "5", "y"}, "--click"},
      {{"header", "OUT", "--host", "premiere", "--width", "500"}, "--width"},
      {{"header", "OUT", "--state", "soon"}, "soon"},
      {{"header", "OUT", "--state", "none", "--state", "failed"},
       "--state given more than once"},
      {{"header", "OUT", "--latest", "1.3.0"}, "--latest"},
      {{"header", "OUT", "--state", "available", "--latest", "1.3"}, "1.3"},
      // A version the updater reads, but no release's name.
      {{"header", "OUT", "--state", "available", "--latest", "-1.2.0"},
       "-1.2.0"},
      {{"header", "OUT", "--state", "available", "--live"}, "--live"},
      {{"header", "header.jpg"}, "header.jpg"},
  });
}

TEST(ToolOptions, CommandsThemselves) {
  // The first entry is an empty argument list, the second an unknown command. The usage text may
  // stand anywhere in the error output, so the one-line check of the subcommands is not applied.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"transmogrify"}}) {
    const testsupport::ProgramResult run = Doreza(args, Run::Here);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("usage: doreza"), std::string::npos) << run.err;
  }
  const testsupport::ProgramResult help = Doreza({"--help"}, Run::AsProcess);
  EXPECT_EQ(help.status, 0);
  for (const char* command : {"describe", "render", "header"}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << help.out;
  }
}

}  // namespace
