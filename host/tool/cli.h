// The doreza tool's subcommands. Each returns the process exit status:
// 0 success, 1 a failure the plug-in reported, 2 a usage or input error.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "host/tool/cli_options.h"

namespace host::cli {

int Describe(const std::vector<std::string>& args);
int Render(const std::vector<std::string>& args);
int Header(const std::vector<std::string>& args);

// Each subcommand with the table its parser, --help, man page and shell
// completion are made from.
struct Subcommand {
  const Command& command;
  int (*run)(const std::vector<std::string>& args);
};
extern const Command kDescribeCommand;
extern const Command kRenderCommand;
extern const Command kHeaderCommand;
std::span<const Subcommand> Subcommands();

// What the tool is, for `doreza --help` and its man page.
extern const char kToolSummary[];

// The usage lines of every subcommand, as `doreza --help` prints them.
void PrintUsage(std::ostream& out);

// The whole command line after the program's name: a subcommand and its
// arguments, or --help, --version.
int Main(const std::vector<std::string>& args);

}  // namespace host::cli
