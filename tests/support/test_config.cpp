// The test programs' definition of config::Build(), with a setter. It is an
// object library, so a program that also linked the shipped definition
// would fail to link; tests/config checks that nothing that ships holds it.
#include "tests/support/test_config.h"

#include <atomic>
#include <fstream>
#include <iterator>

#include "config/build_config.h"

namespace testconfig {
namespace {

// Keeps kSeamMarker in every program that links this file.
[[gnu::used]] const char* const kMarked = kSeamMarker;

struct Held {
  Values values;
  config::BuildConfig view;
  // Values set before, kept reachable: never freed, never leaked.
  const Held* previous;
};

constinit std::atomic<const Held*> gHeld{nullptr};

Held* Make(const Values& values, const Held* previous) {
  auto* held = new Held{values, {}, previous};
  held->view = {
      held->values.siteHost.c_str(), held->values.installerSigner.c_str(),
      held->values.tlsCaFile.c_str(), held->values.pkgIdentifier.c_str(),
      held->values.trustedRootsPem};
  return held;
}

}  // namespace

void Use(const Values& values) {
  const Held* previous = gHeld.load();
  Held* held = Make(values, previous);
  while (!gHeld.compare_exchange_weak(previous, held)) {
    held->previous = previous;
  }
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testconfig

namespace config {

const BuildConfig& Build() {
  using testconfig::gHeld;
  const testconfig::Held* held = gHeld.load();
  if (held == nullptr) {
    // The first reader before any Use: the defaults, unless another thread
    // set something meanwhile.
    testconfig::Held* defaults = testconfig::Make({}, nullptr);
    if (gHeld.compare_exchange_strong(held, defaults)) {
      held = defaults;
    } else {
      delete defaults;
    }
  }
  return held->view;
}

}  // namespace config
