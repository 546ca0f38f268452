/*
 * Turns make-manifest's arguments into an Options, a help or version request, or a usage error,
 * and writes the help text. Both work from one table, which OptionTable also hands to other code.
 * ParseArguments finds an option's entry through FindOption and stores the value through the
 * entry's member pointer. It checks that required values are there, not whether they make sense;
 * that is left to the caller.
 */
#include "tools/make_manifest_options.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace make_manifest {
namespace {

// --release must stay first: FindOption and the "given twice" message refer to it as kOptions[0].
const std::array<OptionSpec, 3> kOptions = {{
    {"--release", "X.Y.Z", &Options::version, true,
     "the version the package installs, as the updater reads it (also "
     "--version X.Y.Z)"},
    {"--url", "URL", &Options::url, true,
     "where it is published: under the site's https root, ending in .pkg"},
    {"--out", "FILE", &Options::out, false,
     "write the manifest to FILE (default: standard output)"},
}};

// Both spellings of the release option lead to the same entry, so giving one of each counts as
// giving it twice.
const OptionSpec* FindOption(const std::string& name) {
  if (name == kOlderReleaseSpelling) return &kOptions[0];
  for (const OptionSpec& spec : kOptions) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

}  // namespace

const char kSummary[] =
    "Writes the update manifest that announces PACKAGE, a signed installer\n"
    "package: its version, address and SHA-256. Refuses a package the\n"
    "plug-in's updater would not install.";

// The span points into a static array, so it stays valid for the whole run.
std::span<const OptionSpec> OptionTable() { return kOptions; }

ParseResult ParseArguments(const std::vector<std::string>& args) {
  // Help wins wherever it stands, even after other mistakes or in the place of a value, as in
  // "--url --help".
  if (std::any_of(args.begin(), args.end(), [](const std::string& arg) {
        return arg == "--help" || arg == "-h";
      })) {
    return HelpRequested{};
  }
  // Alone it cannot be the release's version: that needs a package too.
  if (args.size() == 1 && args[0] == kOlderReleaseSpelling) {
    return VersionRequested{};
  }
  Options options;
  std::array<bool, kOptions.size()> seen{};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') {
      if (!options.package.empty()) {
        return UsageError{"more than one package: " + options.package +
                          " and " + arg};
      }
      options.package = arg;
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const OptionSpec* spec = FindOption(name);
    if (spec == nullptr) return UsageError{"unknown option " + name};
    // The entry's position in kOptions is also its index in seen.
    bool& given = seen[static_cast<std::size_t>(spec - kOptions.data())];
    if (given) {
      return UsageError{std::string(spec->name) + " given twice" +
                        (spec == &kOptions[0]
                             ? std::string(" (") + kOlderReleaseSpelling +
                                   " is its older name)"
                             : "")};
    }
    given = true;
    // This form accepts a value that starts with "--", which the two-word form refuses. An empty
    // value passes here but fails below if the option is required.
    if (equals != std::string::npos) {
      options.*(spec->field) = arg.substr(equals + 1);
      continue;
    }
    // "--release --url ..." lost its value rather than meaning "--url".
    if (i + 1 >= args.size() || args[i + 1].empty() ||
        args[i + 1].starts_with("--")) {
      return UsageError{name + " needs a value (" + spec->value + ")"};
    }
    // Steps over the value, which the loop would otherwise read as an argument of its own.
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
      "usage: make-manifest PACKAGE --release X.Y.Z --url URL [--out FILE]\n"
      "       make-manifest --version\n"
      "\n" +
      std::string(kSummary) +
      "\n"
      "\n"
      "  PACKAGE          the installer package (.pkg) to announce\n";
  for (const OptionSpec& spec : kOptions) {
    std::string left = std::string("  ") + spec.name + " " + spec.value;
    // Pads to the column where the PACKAGE text starts: "  --release X.Y.Z" has 17 characters and
    // gets two spaces. A name and value too long for 19 would be cut.
    left.resize(19, ' ');
    text += left + spec.meaning + (spec.required ? " (required)" : "") + "\n";
  }
  text += "  --version        alone: print make-manifest's version and exit\n"
          "  --help           print this help and exit\n"
          "\n"
          "Every option may also be given as --option=value.\n"
          "Exit status: 0 written, 1 the package or the output was refused,\n"
          "2 the command line was wrong.\n";
  return text;
}

}  // namespace make_manifest
