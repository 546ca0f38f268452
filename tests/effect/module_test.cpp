// What the module shows to the loader: exactly two unmangled entry points.

#include <cstdio>
#include <set>
#include <string>

#include "plugin_fixture.h"

namespace {

std::set<std::string> ExportedSymbols(const std::string& path) {
  std::set<std::string> names;
  const std::string command =
      "nm -D --defined-only --format=posix '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string entry(line);
    names.insert(entry.substr(0, entry.find(' ')));
  }
  pclose(pipe);
  return names;
}

TEST(ModuleTest, ExportsExactlyTheTwoEntryPoints) {
  const auto names = ExportedSymbols(doreza_test::Module().path());
  EXPECT_EQ(names,
            (std::set<std::string>{"EffectMain", "PluginDataEntryFunction2"}));
}

}  // namespace
