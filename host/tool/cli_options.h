// The option layer every doreza subcommand shares: one table of options per
// command, one parser, one help page, one way to report a usage error.
#pragma once

#include <initializer_list>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/simulated/simulated_host.h"

namespace host::cli {

// The process exit status of every subcommand.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitPluginFailure = 1;  // the plug-in reported one
inline constexpr int kExitUsage = 2;          // the user's input was wrong

// A problem with what the user typed or named: one line, exit 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failure the plug-in reported: one line, exit 1.
struct PluginFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Option {
  const char* name;     // "--host"
  const char* values;   // "ae|premiere", "X Y" (two values), "" for a switch
  const char* meaning;  // for the help page
  const char* fallback = nullptr;  // the default, for the help page
  bool repeatable = false;         // given again, it adds; else refused
};

struct Command {
  const char* name;       // "render"
  const char* synopsis;   // what follows "doreza NAME" in the usage line
  const char* summary;    // a paragraph for the help page
  std::span<const Option> options;
  const char* notes = nullptr;  // a closing paragraph, or null
};

// What the command line held: positional arguments in order, and each
// option's values (one entry per value word, in order).
class ParsedArgs {
 public:
  std::vector<std::string> positional;

  bool Has(const std::string& option) const;
  // The option's single value, or `fallback` when the option is absent.
  std::string Value(const std::string& option,
                    const std::string& fallback = "") const;
  // Every value word the option was given, in order.
  const std::vector<std::string>& Values(const std::string& option) const;

 private:
  friend ParsedArgs Parse(const Command&, const std::vector<std::string>&);
  std::map<std::string, std::vector<std::string>> values_;
};

// Throws UsageError naming the option or argument and the reason: an
// unknown option, one given twice that is not repeatable, a missing value.
// "-" alone and anything not starting with "-" are positional.
// "--opt=value" is "--opt value".
ParsedArgs Parse(const Command& command, const std::vector<std::string>& args);

void PrintHelp(const Command& command, std::ostream& out);

// The option's meaning as help pages show it: with its default, and whether
// it may be repeated.
std::string FullMeaning(const Option& option);

// How many value words the option takes: "X Y" two, "ae|premiere" one, ""
// none.
size_t Arity(const Option& option);

// Runs `body` with the parsed arguments: prints help for --help or -h
// anywhere among them, reports usage errors and plug-in failures as one line
// "doreza NAME: message" and returns the exit status.
template <typename Body>
int Run(const Command& command, const std::vector<std::string>& args,
        Body&& body);

// The value of `option` among named choices ("8", "16", "32f"). Throws
// UsageError naming them all.
template <typename T>
T Choice(const ParsedArgs& args, const std::string& option,
         std::initializer_list<std::pair<const char*, T>> choices) {
  const std::string value = args.Value(option);
  std::string names;
  size_t at = 0;
  for (const auto& [name, choice] : choices) {
    if (value == name) return choice;
    names += (at == 0 ? "" : at + 1 == choices.size() ? " or " : ", ");
    names += name;
    ++at;
  }
  throw UsageError(option + " must be " + names + ", not '" + value + "'");
}

// --host ae|premiere; After Effects when absent.
inline constexpr Option kHostOption{
    "--host", "ae|premiere", "host to simulate", "ae"};
inline constexpr Option kPluginOption{
    "--plugin", "PATH", "plug-in module to load",
    "Doreza.so beside this program"};
App HostApp(const ParsedArgs& args, App fallback = App::AfterEffects);

// The module the user named with --plugin, or `beside` in the tool's folder.
std::string PluginPath(const ParsedArgs& args,
                       const std::string& beside = "Doreza.so");

// The module at `path`, registered and through global and parameter set-up
// in a simulated `app`. Throws UsageError when the module cannot be loaded,
// PluginFailure when the plug-in refuses to start.
struct StartedEffect {
  std::unique_ptr<PluginModule> module;
  std::unique_ptr<SimulatedHost> host;
  Registration registration;
};
StartedEffect StartPlugin(const std::string& path, App app);

// 'path', as every message quotes a file.
std::string Quoted(const std::string& path);

int ReportUsage(const Command& command, const std::string& message);
int ReportFailure(const Command& command, const std::string& message);
bool WantsHelp(const std::vector<std::string>& args);

template <typename Body>
int Run(const Command& command, const std::vector<std::string>& args,
        Body&& body) {
  if (WantsHelp(args)) {
    PrintHelp(command, std::cout);
    return kExitSuccess;
  }
  try {
    return body(Parse(command, args));
  } catch (const UsageError& e) {
    return ReportUsage(command, e.what());
  } catch (const PluginFailure& e) {
    return ReportFailure(command, e.what());
  } catch (const std::exception& e) {
    // What the libraries refuse (an impossible control value, a file they
    // cannot take) is still the input's fault.
    return ReportUsage(command, e.what());
  }
}

}  // namespace host::cli
