#include "updater/site.h"

#include <array>
#include <cstddef>

#include "build_config.h"

#ifdef DOREZA_UPDATER_TESTING
#include <atomic>
#include <string>

#include "updater/updater_testing.h"
#endif

namespace updater {
namespace {

// Joins string literals at compile time, so the addresses need no
// destructor: a detached thread may still read them during teardown.
template <std::size_t... N>
constexpr auto Join(const char (&... parts)[N]) {
  std::array<char, (N + ...) - sizeof...(N) + 1> out{};
  std::size_t at = 0;
  auto append = [&](const char* text, std::size_t size) {
    for (std::size_t i = 0; i + 1 < size; ++i) out[at++] = text[i];
  };
  (append(parts, N), ...);
  return out;
}

template <std::size_t N>
constexpr std::string_view View(const std::array<char, N>& text) {
  return std::string_view(text.data(), N - 1);
}

constexpr auto kSiteRootText = Join("https://", kSiteHost, "/");
constexpr auto kManifestUrlText =
    Join("https://", kSiteHost, "/updates/doreza.json");
constexpr auto kDownloadPageUrlText =
    Join("https://", kSiteHost, "/download#doreza");
constexpr auto kChangelogUrlText =
    Join("https://", kSiteHost, "/changelog#doreza");

struct Addresses {
  std::string_view host;
  std::string_view root;
  std::string_view manifest;
  std::string_view downloadPage;
  std::string_view changelog;
};

constexpr Addresses kBuiltIn{kSiteHost, View(kSiteRootText),
                             View(kManifestUrlText), View(kDownloadPageUrlText),
                             View(kChangelogUrlText)};

#ifdef DOREZA_UPDATER_TESTING
// A site chosen at run time (a loopback server on a port the system gave);
// never freed, like the built-in addresses.
struct TestSite {
  std::string host;
  std::string root;
  std::string manifest;
  std::string downloadPage;
  std::string changelog;
  Addresses views;
};

std::atomic<const TestSite*> gTestSite{nullptr};
#endif

const Addresses& Site() {
#ifdef DOREZA_UPDATER_TESTING
  if (const TestSite* site = gTestSite.load()) return site->views;
#endif
  return kBuiltIn;
}

}  // namespace

std::string_view SiteHost() { return Site().host; }
std::string_view SiteRoot() { return Site().root; }
std::string_view ManifestUrl() { return Site().manifest; }
std::string_view DownloadPageUrl() { return Site().downloadPage; }
std::string_view ChangelogUrl() { return Site().changelog; }

#ifdef DOREZA_UPDATER_TESTING
void test_hooks::UseSiteHost(const std::string& host) {
  const std::string root = "https://" + host;
  auto* site = new TestSite{host, root + "/", root + "/updates/doreza.json",
                            root + "/download#doreza",
                            root + "/changelog#doreza", {}};
  site->views = {site->host, site->root, site->manifest, site->downloadPage,
                 site->changelog};
  gTestSite.store(site);
}
#endif

}  // namespace updater
