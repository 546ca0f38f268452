// The doreza tool's command line: which subcommand runs, and what the tool
// says of itself.

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "doreza_version.h"
#include "host/tool/cli.h"

namespace host::cli {
namespace {

// Main searches these rows in order and PrintUsage lists them in the same order, so one new row
// gives a subcommand both its dispatch and its usage line.
constexpr Subcommand kSubcommands[] = {
    {kDescribeCommand, Describe},
    {kRenderCommand, Render},
    {kHeaderCommand, Header},
};

}  // namespace

const char kToolSummary[] =
    "Runs the Doreza plug-in module in a simulated After Effects or Premiere\n"
    "Pro: renders image files through the effect, draws its header, and\n"
    "shows what the host sees when it loads the module.";

// Two passes: the first finds the longest "name synopsis" text, the second pads each one to that
// width plus three. "render INPUT OUTPUT [options]" has 29 characters, so at a width of 29 it gets
// 29 + 3 - 29 = 3 spaces. No text is longer than width, so the unsigned subtraction cannot wrap.
void PrintUsage(std::ostream& out) {
  size_t width = 0;
  for (const Subcommand& sub : kSubcommands) {
    width = std::max(width, std::string(sub.command.name).size() + 1 +
                                std::string(sub.command.synopsis).size());
  }
  const char* lead = "usage: ";
  for (const Subcommand& sub : kSubcommands) {
    const std::string line =
        std::string(sub.command.name) + " " + sub.command.synopsis;
    out << lead << "doreza " << line << std::string(width + 3 - line.size(), ' ')
        << "(doreza " << sub.command.name << " --help)\n";
    lead = "       ";
  }
  out << lead << "doreza --version\n";
}

std::span<const Subcommand> Subcommands() { return kSubcommands; }

int Main(const std::vector<std::string>& args) {
  if (args.empty()) {
    PrintUsage(std::cerr);
    return kExitUsage;
  }
  const std::string& word = args.front();
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const Subcommand& sub : kSubcommands) {
    // The subcommand gets only the words after its own name: "doreza render --help" arrives there
    // as {"--help"} and does not reach the check below.
    if (word == sub.command.name) return sub.run(rest);
  }
  // Help that was asked for goes to standard output with status 0; the same usage text after an
  // absent or unknown command goes to standard error with status 2.
  if (word == "--help" || word == "-h" || word == "help") {
    PrintUsage(std::cout);
    std::cout << "\n" << kToolSummary << "\n";
    return kExitSuccess;
  }
  if (word == "--version") {
    std::cout << "doreza " << kVersionText << "\n";
    return kExitSuccess;
  }
  std::cerr << "doreza: unknown command '" << word << "'\n";
  PrintUsage(std::cerr);
  return kExitUsage;
}

}  // namespace host::cli
