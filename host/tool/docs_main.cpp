// doreza-docs MAN_PAGE COMPLETION: writes the doreza tool's man page and
// bash completion at build time, from its option tables.

#include <fstream>
#include <iostream>

#include "host/tool/cli_docs.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: doreza-docs MAN_PAGE COMPLETION\n";
    return 2;
  }
  std::ofstream man(argv[1]), completion(argv[2]);
  host::cli::WriteManPage(man);
  host::cli::WriteBashCompletion(completion);
  man.close();
  completion.close();
  if (!man || !completion) {
    std::cerr << "doreza-docs: cannot write " << argv[1] << " or " << argv[2]
              << "\n";
    return 1;
  }
  return 0;
}
