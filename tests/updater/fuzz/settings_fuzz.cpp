// Fuzzes the settings-file reader: any bytes load without fault, and what
// is loaded survives a save and a second load unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sstream>

#include "updater/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream first(
      std::string(reinterpret_cast<const char*>(data), size));
  std::map<std::string, std::string> loaded;
  updater::ReadSettingsLines(first, loaded);

  std::istringstream second(updater::SettingsText(loaded));
  std::map<std::string, std::string> reloaded;
  updater::ReadSettingsLines(second, reloaded);
  if (reloaded != loaded) std::abort();
  for (const auto& [key, value] : loaded) {
    if (key.find_first_of("=\n") != std::string::npos) std::abort();
    if (value.find('\n') != std::string::npos) std::abort();
  }
  return 0;
}
