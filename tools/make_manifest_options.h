// make-manifest's command line: what it takes, its help text, and the one
// line that names what is wrong with a command line it refuses.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace make_manifest {

struct Options {
  std::string package;
  std::string version;
  std::string url;
  std::string out;  // empty: standard output
};

struct HelpRequested {};

struct UsageError {
  std::string message;  // one line, without the program's name
};

using ParseResult = std::variant<Options, HelpRequested, UsageError>;

// `args` are the arguments after the program's name. Checks the shape of
// the command line only; what the values mean is checked by the caller.
ParseResult ParseArguments(const std::vector<std::string>& args);

// The synopsis and every option with its meaning and default.
std::string HelpText();

}  // namespace make_manifest
