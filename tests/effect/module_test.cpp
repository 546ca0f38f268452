// What the module shows to the loader: exactly two unmangled entry points.

#include <set>
#include <sstream>
#include <string>

#include "plugin_fixture.h"
#include "tests/support/run_command.h"

namespace {

// Lists the module's defined dynamic symbols with nm and compares them with the expected set, so a
// missing or an extra export fails the test.
std::set<std::string> ExportedSymbols(const std::string& path) {
  const testsupport::ProgramResult nm = testsupport::RunProgram(
      {"/usr/bin/nm", "-D", "--defined-only", "--format=posix", path});
  EXPECT_EQ(nm.status, 0) << nm.err;
  std::set<std::string> names;
  std::istringstream lines(nm.out);
  for (std::string line; std::getline(lines, line);) {
    // Posix format puts the name first, so "EffectMain T 1120 5a" is cut to "EffectMain".
    names.insert(line.substr(0, line.find(' ')));
  }
  return names;
}

TEST(ModuleTest, ExportsExactlyTheTwoEntryPoints) {
  const auto names = ExportedSymbols(doreza_test::Module().path());
  EXPECT_EQ(names,
            (std::set<std::string>{"EffectMain", "PluginDataEntryFunction2"}));
}

}  // namespace
