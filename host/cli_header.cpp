// Placeholder until header drawing through the host lands.

#include <iostream>

#include "host/cli.h"

namespace host::cli {

int Header(const std::vector<std::string>&) {
  std::cerr << "doreza header: not available in this build\n";
  return 2;
}

}  // namespace host::cli
