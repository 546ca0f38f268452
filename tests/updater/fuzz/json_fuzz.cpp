// Fuzzes JsonString and the manifest reader: never a fault, and a value is
// always quote-free text found in the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "updater/manifest.h"
#include "updater/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The first line names the key, the rest is the body.
  const std::size_t split = input.find('\n');
  const std::string key =
      split == std::string::npos ? "mac_version" : input.substr(0, split);
  const std::string body =
      split == std::string::npos ? input : input.substr(split + 1);

  const std::string value = updater::JsonString(body, key);
  if (value.find('"') != std::string::npos) std::abort();
  if (!value.empty() && body.find('"' + value + '"') == std::string::npos) {
    std::abort();
  }
  const updater::Manifest manifest = updater::ReadManifest(body);
  if (updater::Usable(manifest) && !updater::ParseVersion(manifest.version)) {
    std::abort();
  }
  return 0;
}
