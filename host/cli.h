// The doreza tool's subcommands. Each returns the process exit status:
// 0 success, 1 a failure the plug-in reported, 2 a usage or input error.
#pragma once

#include <string>
#include <vector>

namespace host::cli {

int Describe(const std::vector<std::string>& args);
int Render(const std::vector<std::string>& args);
int Header(const std::vector<std::string>& args);

}  // namespace host::cli
