// make-manifest's command line: what it takes, its help text, and the one
// line that names what is wrong with a command line it refuses.
#pragma once

#include <span>
#include <string>
#include <variant>
#include <vector>

namespace make_manifest {

struct Options {
  std::string package;
  std::string version;  // of the release, --release
  std::string url;
  std::string out;  // empty: standard output
};

// One option of the table the parser, the help, the man page and the
// shell completion are all made from.
struct OptionSpec {
  const char* name;
  const char* value;  // the value's placeholder in the help
  std::string Options::*field;
  bool required;
  const char* meaning;
};
std::span<const OptionSpec> OptionTable();

// The release's version was first given as --version X.Y.Z; that spelling
// still works. --version as the only argument asks for the tool's own.
inline constexpr char kOlderReleaseSpelling[] = "--version";

struct HelpRequested {};
struct VersionRequested {};

struct UsageError {
  std::string message;  // one line, without the program's name
};

using ParseResult =
    std::variant<Options, HelpRequested, VersionRequested, UsageError>;

// `args` are the arguments after the program's name. Checks the shape of
// the command line only; what the values mean is checked by the caller.
// "--opt=value" is "--opt value".
ParseResult ParseArguments(const std::vector<std::string>& args);

// The synopsis and every option with its meaning and default.
std::string HelpText();

// A short description, for the help and the man page.
extern const char kSummary[];

}  // namespace make_manifest
