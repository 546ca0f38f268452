/*
 * Generates a roff man page and a bash completion script from the subcommand tables. Both writers
 * walk Subcommands() and the options of each command, so an entry added to a table turns up in
 * both, while the surrounding text, exit statuses and module names are written out by hand here.
 * Roff escapes table text for the page; Choices and TakesFile read an option's values text to
 * decide what the script offers.
 */
#include "host/tool/cli_docs.h"

#include <sstream>
#include <string>

#include "doreza_version.h"
#include "host/tool/cli.h"

namespace host::cli {
namespace {

// Text as roff shows it: a backslash is an escape, a hyphen must be \- to
// stay a minus (what options are typed with), a line starting with a dot or
// a quote would be a request.
std::string Roff(const std::string& text) {
  std::string out;
  // True at the start, as if the text always opened a line. Where a caller places it mid-line the
  // added \& does no harm, since it prints nothing.
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

// "ae|premiere" -> "ae premiere"; empty when the values are not choices.
std::string Choices(const Option& option) {
  const std::string values = option.values;
  if (values.find('|') == std::string::npos) return "";
  std::string words = values;
  for (char& c : words) {
    if (c == '|') c = ' ';
  }
  return words;
}

// A value that names a file: complete it with file names.
bool TakesFile(const Option& option) {
  const std::string values = option.values;
  // The whole text must match, so an option taking a file under another placeholder would get no
  // file names.
  return values == "PATH" || values == "FILE";
}

}  // namespace

// Only text from the tables goes through Roff. The literals here are markup already, and escaping
// them would print the requests instead of obeying them.
void WriteManPage(std::ostream& out) {
  out << ".TH DOREZA 1 \"\" \"doreza " << kVersionText
      << "\" \"User Commands\"\n"
      << ".nh\n.ad l\n.SH NAME\ndoreza \\- run the Doreza video effect in a simulated "
         "host\n"
      << ".SH SYNOPSIS\n";
  for (const Subcommand& sub : Subcommands()) {
    out << ".B doreza " << sub.command.name << "\n"
        << Roff(sub.command.synopsis) << "\n.br\n";
  }
  out << ".B doreza \\-\\-version\n"
      << ".SH DESCRIPTION\n" << Roff(kToolSummary) << "\n"
      << ".SH COMMANDS\n";
  for (const Subcommand& sub : Subcommands()) {
    const Command& command = sub.command;
    out << ".SS \"" << command.name << " " << Roff(command.synopsis)
        << "\"\n" << Roff(command.summary) << "\n";
    for (const Option& option : command.options) {
      out << ".TP\n\\fB" << Roff(option.name) << "\\fR";
      // An empty values text marks an option that takes no value; the pointer itself must not be
      // null.
      if (option.values[0] != '\0') {
        out << " \\fI" << Roff(option.values) << "\\fR";
      }
      out << "\n" << Roff(FullMeaning(option)) << "\n";
    }
    // The tables do not list --help, so it is added by hand here and again in the bash completion.
    out << ".TP\n.B \\-\\-help\nprint the help of " << command.name
        << " and exit\n";
    if (command.notes != nullptr) {
      out << ".PP\n" << Roff(command.notes) << "\n";
    }
  }
  out << ".PP\nEvery option may also be given as \\fB\\-\\-option=value\\fR.\n"
      << ".SH EXIT STATUS\n"
      << ".TP\n0\nsuccess\n"
      << ".TP\n1\nthe plug-in reported a failure\n"
      << ".TP\n2\nthe command line or an input was wrong; nothing was "
         "written\n"
      << ".SH FILES\n"
      << ".TP\n.I Doreza.so, DorezaNotices.so\n"
         "the plug-in modules, beside the program\n"
      << ".SH SEE ALSO\n.BR make\\-manifest (1)\n";
}

void WriteBashCompletion(std::ostream& out) {
  std::string commands;
  // One pass over the tables fills three pieces that belong in different places of the script:
  // command names, cases for an option's value, and option lists.
  std::ostringstream values, options;
  for (const Subcommand& sub : Subcommands()) {
    const Command& command = sub.command;
    commands += std::string(command.name) + " ";
    options << "    " << command.name << ") options='";
    for (const Option& option : command.options) {
      options << option.name << ' ';
      const std::string choices = Choices(option);
      if (!choices.empty()) {
        // For header's --host this writes the case 'header --host' with compgen -W 'ae premiere'.
        // The names sit inside single quotes in the script, so none may contain one.
        values << "    '" << command.name << ' ' << option.name
               << "') COMPREPLY=($(compgen -W '" << choices
               << "' -- \"$cur\")); return ;;\n";
      } else if (TakesFile(option)) {
        values << "    '" << command.name << ' ' << option.name
               << "') COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
      } else if (Arity(option) > 0) {
        // A number or a version to type: nothing to offer.
        values << "    '" << command.name << ' ' << option.name
               << "') return ;;\n";
      }
    }
    options << "--help' ;;\n";
  }
  // The value cases go ahead of the option lists and return, so after --host only its choices are
  // offered, not options or file names.
  out << "# bash completion for doreza " << kVersionText
      << ", made from its option tables.\n"
         "_doreza() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]}\n"
         "  local prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local options\n"
         "  COMPREPLY=()\n"
         "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
         "    COMPREPLY=($(compgen -W '"
      << commands
      << "--help --version' -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  case \"${COMP_WORDS[1]} $prev\" in\n"
      << values.str()
      << "  esac\n"
         "  case \"${COMP_WORDS[1]}\" in\n"
      << options.str()
      << "    *) return ;;\n"
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _doreza doreza\n";
}

}  // namespace host::cli
