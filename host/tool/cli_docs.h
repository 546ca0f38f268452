// The doreza tool's man page and bash completion, made from the same
// option tables as its --help, so the three cannot disagree.
#pragma once

#include <ostream>

namespace host::cli {

// A roff page for man(1), section 1.
void WriteManPage(std::ostream& out);

// A bash script that completes subcommands, their options and the values
// of options with named choices.
void WriteBashCompletion(std::ostream& out);

}  // namespace host::cli
