#include "updater/site.h"

#include <atomic>
#include <string>

#include "config/build_config.h"

namespace updater {
namespace {

// The addresses made from one set of build values. Detached threads may
// still read them during teardown, so they are never freed.
struct Addresses {
  const config::BuildConfig* from;
  std::string host;
  std::string root;
  std::string manifest;
  std::string downloadPage;
  std::string changelog;
  // Those made before, kept reachable: a test process may set other values.
  const Addresses* previous;
};

constinit std::atomic<const Addresses*> gAddresses{nullptr};

// Made on first use. A shipped build's values never change, so that is
// once; two threads racing both make them, and both results stay valid.
const Addresses& Site() {
  const config::BuildConfig& build = config::Build();
  const Addresses* known = gAddresses.load(std::memory_order_acquire);
  if (known != nullptr && known->from == &build) return *known;
  const std::string host = build.siteHost;
  const std::string root = "https://" + host;
  auto* made = new Addresses{&build,
                             host,
                             root + "/",
                             root + "/updates/doreza.json",
                             root + "/download#doreza",
                             root + "/changelog#doreza",
                             known};
  while (!gAddresses.compare_exchange_weak(known, made,
                                           std::memory_order_acq_rel)) {
    made->previous = known;
  }
  return *made;
}

}  // namespace

std::string_view SiteHost() { return Site().host; }
std::string_view SiteRoot() { return Site().root; }
std::string_view ManifestUrl() { return Site().manifest; }
std::string_view DownloadPageUrl() { return Site().downloadPage; }
std::string_view ChangelogUrl() { return Site().changelog; }

}  // namespace updater
