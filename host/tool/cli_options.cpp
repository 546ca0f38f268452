/*
 * Turns a subcommand's argument words into option values, prints its help page from the same
 * option table, and loads and starts the plug-in those values name. Errors travel as exceptions:
 * the UsageError and PluginFailure thrown here are caught by Run in the header, which calls
 * ReportUsage or ReportFailure for the message and the exit status. Run asks WantsHelp before it
 * calls Parse, because Parse refuses a help word that the command's table does not list.
 */
#include "host/tool/cli_options.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <sstream>

#include "host/simulated/render_frame.h"
#include "platform/files/printable_name.h"

namespace host::cli {
namespace {

const Option* Find(const Command& command, const std::string& name) {
  for (const Option& option : command.options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// A lone "-" is too short to count as an option. A negative number such as "-5" does count when it
// stands alone, but Parse takes it unexamined where an option still wants a value.
bool LooksLikeOption(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-';
}

constexpr size_t kHelpWidth = 78;

}  // namespace

// Counts the spaces and adds one, so "X Y" gives 1 + 1 = 2 and "ae|premiere" gives 0 + 1 = 1. The
// strings in the option tables must therefore have exactly one space between value names and none
// at the ends.
size_t Arity(const Option& option) {
  const std::string values = option.values;
  if (values.empty()) return 0;
  return static_cast<size_t>(std::count(values.begin(), values.end(), ' ')) +
         1;
}

bool ParsedArgs::Has(const std::string& option) const {
  return values_.count(option) != 0;
}

// A switch has an entry with no values, so it gets the fallback just as an absent option does; use
// Has to tell the two apart.
std::string ParsedArgs::Value(const std::string& option,
                              const std::string& fallback) const {
  const auto it = values_.find(option);
  return it == values_.end() || it->second.empty() ? fallback
                                                   : it->second.front();
}

const std::vector<std::string>& ParsedArgs::Values(
    const std::string& option) const {
  // The result is a reference, so an absent option needs an empty vector that outlives the call.
  static const std::vector<std::string> kNone;
  const auto it = values_.find(option);
  return it == values_.end() ? kNone : it->second;
}

ParsedArgs Parse(const Command& command, const std::vector<std::string>& args) {
  ParsedArgs parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!LooksLikeOption(arg)) {
      parsed.positional.push_back(arg);
      continue;
    }
    // "--opt=value" is "--opt value": the attached word is the first value.
    const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=')
                                                   : std::string::npos;
    const std::string name = arg.substr(0, equals);
    const Option* option = Find(command, name);
    if (option == nullptr) {
      throw UsageError("unknown option '" + name + "' (doreza " +
                       command.name + " --help)");
    }
    if (parsed.Has(name) && !option->repeatable) {
      throw UsageError(name + " given more than once");
    }
    const size_t arity = Arity(*option);
    std::vector<std::string> given;
    if (equals != std::string::npos) {
      if (arity == 0) throw UsageError(name + " takes no value");
      given.push_back(arg.substr(equals + 1));
    }
    // Cannot wrap: an attached value with an arity of 0 was refused above, so given holds at most
    // one word and arity is then at least 1. For "X Y" written as "--opt=3 4", one more word is
    // wanted.
    const size_t wanted = arity - given.size();
    if (args.size() - i - 1 < wanted) {
      throw UsageError(name + " needs " +
                       (arity == 1 ? std::string("a value")
                                   : std::to_string(arity) + " values") +
                       " (" + option->values + ")");
    }
    given.insert(given.end(), args.begin() + static_cast<long>(i) + 1,
                 args.begin() + static_cast<long>(i + 1 + wanted));
    // The lookup creates the entry even when a switch adds no values to it, and that entry is what
    // Has finds. A repeatable option's new values go after its earlier ones.
    std::vector<std::string>& values = parsed.values_[name];
    values.insert(values.end(), given.begin(), given.end());
    // Steps over the value words just taken; the loop's own ++i steps over the option itself.
    i += wanted;
  }
  return parsed;
}

namespace {

// The text in lines of at most kHelpWidth columns, each after `indent`
// spaces but the first, which follows what is on the line already.
void PrintWrapped(std::ostream& out, const std::string& text, size_t column,
                  size_t indent) {
  std::istringstream words(text);
  bool first = true;
  for (std::string word; words >> word;) {
    // The 1 is the space before the word. From column 70 a 7-letter word ends at exactly 78 and
    // stays, while an 8-letter word moves to the next line. A word wider than the line is left
    // whole.
    if (!first && column + 1 + word.size() > kHelpWidth) {
      out << "\n" << std::string(indent, ' ');
      column = indent;
    } else if (!first) {
      out << ' ';
      ++column;
    }
    out << word;
    column += word.size();
    first = false;
  }
  out << "\n";
}

}  // namespace

// The default shown is only the table's text; Parse does not fill it in for an absent option. For
// kHostOption the result is "host to simulate (default: ae)".
std::string FullMeaning(const Option& option) {
  std::string meaning = option.meaning;
  if (option.fallback != nullptr) {
    meaning.append(" (default: ").append(option.fallback).append(")");
  }
  if (option.repeatable) meaning.append("; may be repeated");
  return meaning;
}

void PrintHelp(const Command& command, std::ostream& out) {
  out << "usage: doreza " << command.name << " " << command.synopsis
      << "\n\n"
      << command.summary << "\n\noptions:\n";
  // Meanings start in one column; an option too long for it has its
  // meaning on the next line.
  constexpr size_t kMeaningColumn = 24;
  const auto print = [&](std::string head, std::string meaning) {
    // At least two spaces must separate head and meaning, so a head of up to 22 characters shares
    // the line. "  --host ae|premiere" has 20 and gets 4 spaces; "  --background black|white" has
    // 26, so its meaning starts on the next line.
    if (head.size() + 2 > kMeaningColumn) {
      out << head << "\n" << std::string(kMeaningColumn, ' ');
    } else {
      out << head << std::string(kMeaningColumn - head.size(), ' ');
    }
    PrintWrapped(out, meaning, kMeaningColumn, kMeaningColumn);
  };
  for (const Option& option : command.options) {
    std::string head = std::string("  ") + option.name;
    if (option.values[0] != '\0') head.append(" ").append(option.values);
    print(head, FullMeaning(option));
  }
  print("  --help", "print this help and exit");
  if (command.notes != nullptr) out << "\n" << command.notes << "\n";
}

bool WantsHelp(const std::vector<std::string>& args) {
  // Any position counts, even one where Parse would have taken the word as an option's value.
  return std::any_of(args.begin(), args.end(), [](const std::string& arg) {
    return arg == "--help" || arg == "-h";
  });
}

// Messages hold names and library text; each stays on its one line.
int ReportUsage(const Command& command, const std::string& message) {
  std::cerr << "doreza " << command.name << ": "
            << platform::files::Printable(message) << "\n";
  return kExitUsage;
}

int ReportFailure(const Command& command, const std::string& message) {
  std::cerr << "doreza " << command.name << ": "
            << platform::files::Printable(message) << "\n";
  return kExitPluginFailure;
}

std::string Quoted(const std::string& path) {
  std::string quoted(1, '\'');
  quoted.append(platform::files::Printable(path)).push_back('\'');
  return quoted;
}

App HostApp(const ParsedArgs& args, App fallback) {
  if (!args.Has(kHostOption.name)) return fallback;
  return Choice<App>(args, kHostOption.name,
                     {{"ae", App::AfterEffects}, {"premiere", App::Premiere}});
}

std::string PluginPath(const ParsedArgs& args, const std::string& beside) {
  if (args.Has(kPluginOption.name)) return args.Value(kPluginOption.name);
  const std::string tool = PluginModule::DefaultPath();
  // Keeps the folder with its slash. For a path without a slash, rfind gives npos, npos + 1 wraps
  // to 0, and the result is `beside` alone.
  return tool.substr(0, tool.rfind('/') + 1) + beside;
}

StartedEffect StartPlugin(const std::string& path, App app) {
  std::string error;
  StartedEffect effect;
  effect.module = PluginModule::Load(path, error);
  // A module that does not load counts as wrong input, status 2; a module that loads but fails to
  // start ends in PluginFailure, status 1.
  if (!effect.module) throw UsageError(error);
  // The module sits on the heap, so its address stays the same when effect is moved to the caller.
  // StartedEffect declares host after module, so the host is destroyed first; keep that order.
  effect.host = std::make_unique<SimulatedHost>(*effect.module, app);
  if (PF_Err err = StartEffect(*effect.host, &effect.registration)) {
    std::string message =
        "the plug-in failed to start: PF_Err " + std::to_string(err);
    // The plug-in's own text is copied into message before the throw, since unwinding destroys the
    // host that holds it.
    if (effect.host->outData().return_msg[0] != '\0') {
      message += std::string(" (") + effect.host->outData().return_msg + ")";
    }
    throw PluginFailure(message);
  }
  return effect;
}

}  // namespace host::cli
