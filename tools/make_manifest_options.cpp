#include "tools/make_manifest_options.h"

#include <array>
#include <cstddef>

namespace make_manifest {
namespace {

struct OptionSpec {
  const char* name;
  const char* value;  // the value's placeholder in the help
  std::string Options::*field;
  bool required;
  const char* meaning;
};

const std::array<OptionSpec, 3> kOptions = {{
    {"--version", "X.Y.Z", &Options::version, true,
     "the version the package installs, as the updater reads it"},
    {"--url", "URL", &Options::url, true,
     "where it is published: under the site's https root, ending in .pkg"},
    {"--out", "FILE", &Options::out, false,
     "write the manifest to FILE (default: standard output)"},
}};

const OptionSpec* FindOption(const std::string& name) {
  for (const OptionSpec& spec : kOptions) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

}  // namespace

ParseResult ParseArguments(const std::vector<std::string>& args) {
  Options options;
  std::array<bool, kOptions.size()> seen{};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") return HelpRequested{};
    if (arg.empty() || arg[0] != '-') {
      if (!options.package.empty()) {
        return UsageError{"more than one package: " + options.package +
                          " and " + arg};
      }
      options.package = arg;
      continue;
    }
    const OptionSpec* spec = FindOption(arg);
    if (spec == nullptr) return UsageError{"unknown option " + arg};
    bool& given = seen[static_cast<std::size_t>(spec - kOptions.data())];
    if (given) return UsageError{arg + " given twice"};
    given = true;
    // "--version --url ..." lost its value rather than meaning "--url".
    if (i + 1 >= args.size() || args[i + 1].empty() ||
        args[i + 1].starts_with("--")) {
      return UsageError{arg + " needs a value (" + spec->value + ")"};
    }
    options.*(spec->field) = args[++i];
  }
  if (options.package.empty()) return UsageError{"no package given"};
  for (const OptionSpec& spec : kOptions) {
    if (spec.required && (options.*(spec.field)).empty()) {
      return UsageError{std::string(spec.name) + " is required"};
    }
  }
  return options;
}

std::string HelpText() {
  std::string text =
      "usage: make-manifest PACKAGE --version X.Y.Z --url URL [--out FILE]\n"
      "\n"
      "Writes the update manifest that announces PACKAGE, a signed installer\n"
      "package: its version, address and SHA-256. Refuses a package the\n"
      "plug-in's updater would not install.\n"
      "\n"
      "  PACKAGE          the installer package (.pkg) to announce\n";
  for (const OptionSpec& spec : kOptions) {
    std::string left = std::string("  ") + spec.name + " " + spec.value;
    left.resize(19, ' ');
    text += left + spec.meaning + (spec.required ? " (required)" : "") + "\n";
  }
  text += "  --help           print this help and exit\n"
          "\n"
          "Exit status: 0 written, 1 the package or the output was refused,\n"
          "2 the command line was wrong.\n";
  return text;
}

}  // namespace make_manifest
