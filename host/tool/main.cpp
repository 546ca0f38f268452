// doreza: the simulated host's front end.

#include <string>
#include <vector>

#include "host/tool/cli.h"

int main(int argc, char** argv) {
  return host::cli::Main(std::vector<std::string>(argv + 1, argv + argc));
}
