// Placeholder until rendering through the host lands.

#include <iostream>

#include "host/cli.h"

namespace host::cli {

int Render(const std::vector<std::string>&) {
  std::cerr << "doreza render: not available in this build\n";
  return 2;
}

}  // namespace host::cli
