// make-manifest-docs MAN_PAGE COMPLETION: writes make-manifest's man page
// and bash completion at build time, from the option table its parser and
// --help use.

#include <fstream>
#include <iostream>
#include <string>

#include "doreza_version.h"
#include "tools/make_manifest_options.h"

namespace {

using make_manifest::OptionSpec;

// Backslashes and hyphens escaped, and no line read as a roff request.
std::string Roff(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A newline is copied through unchanged, so the character after it is at a line start as well
    // and gets the same check.
    const bool lineStart = i == 0 || text[i - 1] == '\n';
    // roff takes a line that starts with '.' or an apostrophe as a request. The zero-width \& in
    // front makes it plain text: ".pkg" becomes "\&.pkg".
    if (lineStart && (text[i] == '.' || text[i] == '\'')) out += "\\&";
    out += text[i] == '\\' ? "\\e" : text[i] == '-' ? "\\-" : std::string(1, text[i]);
  }
  return out;
}

// Text from the option table goes through Roff, while the literals here are already escaped by
// hand. A new literal needs its own \- for each hyphen.
void WriteManPage(std::ostream& out) {
  out << ".TH MAKE\\-MANIFEST 1 \"\" \"make-manifest " << kVersionText
      << "\" \"Doreza release tools\"\n"
      << ".nh\n.ad l\n.SH NAME\nmake\\-manifest \\- write the update manifest of a "
         "Doreza release\n"
      << ".SH SYNOPSIS\n.B make\\-manifest\n\\fIPACKAGE\\fR";
  for (const OptionSpec& spec : make_manifest::OptionTable()) {
    // Brackets mark what may be left out: --out gives " [\fB\-\-out\fR \fIFILE\fR]", and a
    // required option has a space and no brackets.
    out << (spec.required ? " " : " [") << "\\fB" << Roff(spec.name)
        << "\\fR \\fI" << Roff(spec.value) << "\\fR"
        << (spec.required ? "" : "]");
  }
  out << "\n.br\n.B make\\-manifest \\-\\-version\n"
      << ".SH DESCRIPTION\n" << Roff(make_manifest::kSummary) << "\n"
      << ".SH OPTIONS\n";
  for (const OptionSpec& spec : make_manifest::OptionTable()) {
    out << ".TP\n\\fB" << Roff(spec.name) << "\\fR \\fI" << Roff(spec.value)
        << "\\fR\n" << Roff(spec.meaning) << (spec.required ? " (required)" : "")
        << "\n";
  }
  out << ".TP\n.B \\-\\-version\nalone: print make\\-manifest's version and "
         "exit\n"
      << ".TP\n.B \\-\\-help\nprint the help and exit\n"
      << ".PP\nEvery option may also be given as \\fB\\-\\-option=value\\fR.\n"
      << ".SH EXIT STATUS\n"
      << ".TP\n0\nthe manifest was written\n"
      << ".TP\n1\nthe package or the output was refused\n"
      << ".TP\n2\nthe command line was wrong\n"
      << ".SH SEE ALSO\n.BR doreza (1)\n";
}

void WriteBashCompletion(std::ostream& out) {
  std::string options;
  std::string values;
  for (const OptionSpec& spec : make_manifest::OptionTable()) {
    options += std::string(spec.name) + " ";
    // The placeholder word decides the completion: an option whose value is spelled exactly "FILE"
    // offers file names. For the others the branch just returns with COMPREPLY empty, so nothing
    // is suggested where a version or an address belongs.
    const std::string file = std::string(spec.value) == "FILE"
                                 ? "COMPREPLY=($(compgen -f -- \"$cur\")); "
                                 : "";
    values += std::string("    ") + spec.name + ") " + file + "return ;;\n";
  }
  // The older release spelling is not in the table, so it gets its own branch among the options
  // that take a value. For a plain word the script offers names ending in .pkg, and folders so
  // that the user can descend into them.
  out << "# bash completion for make-manifest " << kVersionText
      << ", made from its option table.\n"
         "_make_manifest() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]}\n"
         "  local prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  COMPREPLY=()\n"
         "  case \"$prev\" in\n"
      << values << "    " << make_manifest::kOlderReleaseSpelling
      << ") return ;;\n"
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W '"
      << options
      << "--help --version' -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -f -X '!*.pkg' -- \"$cur\") "
         "$(compgen -d -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _make_manifest make-manifest\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make-manifest-docs MAN_PAGE COMPLETION\n";
    return 2;
  }
  std::ofstream man(argv[1]), completion(argv[2]);
  WriteManPage(man);
  WriteBashCompletion(completion);
  // Closing flushes what is still buffered and records a failure in the stream. Left to the
  // destructors, a full disk would go unnoticed and the build step would report success. The test
  // below also catches a file that did not open.
  man.close();
  completion.close();
  if (!man || !completion) {
    std::cerr << "make-manifest-docs: cannot write " << argv[1] << " or "
              << argv[2] << "\n";
    return 1;
  }
  return 0;
}
