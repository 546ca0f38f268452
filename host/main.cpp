// doreza: the simulated host's front end.

#include <iostream>
#include <string>
#include <vector>

#include "host/cli.h"
#include "host/cli_options.h"

namespace {

void Usage(std::ostream& out) {
  out << "usage: doreza describe [options]               (doreza describe --help)\n"
         "       doreza render INPUT OUTPUT [options]   (doreza render --help)\n"
         "       doreza header OUTPUT.png [options]     (doreza header --help)\n";
}

}  // namespace

int main(int argc, char** argv) {
  // The program name is argv[0], so fewer than two entries means no command was given. Past this
  // check argv + 2 is at most argv + argc, and a lone command gets an empty argument list.
  if (argc < 2) {
    Usage(std::cerr);
    return host::cli::kExitUsage;
  }
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "describe") return host::cli::Describe(args);
  if (command == "render") return host::cli::Render(args);
  if (command == "header") return host::cli::Header(args);
  // Help that was asked for goes to standard output and succeeds; after a mistake the same text
  // goes to standard error with the usage code.
  if (command == "--help" || command == "-h" || command == "help") {
    Usage(std::cout);
    return host::cli::kExitSuccess;
  }
  std::cerr << "doreza: unknown command '" << command << "'\n";
  Usage(std::cerr);
  return host::cli::kExitUsage;
}
