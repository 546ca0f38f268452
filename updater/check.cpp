#include "updater/check.h"

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "updater/manifest.h"
#include "updater/site.h"
#include "updater/state.h"
#include "updater/text_numbers.h"

namespace updater {
namespace {

constexpr int64_t kCheckIntervalSeconds = 24 * 60 * 60;

// Called with gLock held. If the thread cannot start, gChecking stays set
// and this process makes no background check.
void StartBackgroundCheck() {
  bool idle = false;
  if (!gChecking.compare_exchange_strong(idle, true)) return;
  StartDetached([] {
    Fetch();
    gChecking.exchange(false);
  });
}

}  // namespace

bool Fetch() {
  std::string body;
  if (!platform::HttpGet(std::string(ManifestUrl()), body)) return false;
  const Manifest manifest = ReadManifest(body);
  if (!Usable(manifest)) return false;

  std::lock_guard<std::mutex> lock(gLock);
  Setting(setting::kLatest) = manifest.version;
  Setting(setting::kLatestUrl) =
      OurUrl(manifest.url) ? manifest.url : std::string(DownloadPageUrl());
  Setting(setting::kLatestSha256) = manifest.sha;
  Setting(setting::kLastCheck) = std::to_string(NowSeconds());
  Save();
  return true;
}

// Written as "last_check" at most now minus a day, so a far-past value
// cannot overflow the difference.
void DecideBackgroundCheck() {
  if (gStarted) return;
  gStarted = true;
  if (!AutoCheckOn()) return;
  const int64_t lastCheck = ParseSeconds(Setting(setting::kLastCheck));
  if (lastCheck > NowSeconds() - kCheckIntervalSeconds) return;
  StartBackgroundCheck();
}

}  // namespace updater
