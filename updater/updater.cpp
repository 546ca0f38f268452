// The operations the header calls, on the host's user-interface thread.
#include "updater/updater.h"

#include <string>

#include "platform/platform.h"
#include "updater/check.h"
#include "updater/manifest.h"
#include "updater/site.h"
#include "updater/state.h"
#include "updater/version.h"

namespace updater {
namespace {

constexpr char kDialogTitle[] = "ORVO Doreza";

// Notices a new running version by comparing it with the last one the user
// acknowledged ("seen").
void SettleUpdatedNotice() {
  // With "seen" at 1.2.0 and 1.3.0 running, "updated_from" becomes 1.2.0 and "seen" stays until
  // the notice is dismissed. An empty "seen" is a first run: it is filled in and no notice
  // appears. An older running version changes nothing.
  const std::string seen = Setting(setting::kSeen);
  if (seen.empty()) {
    Setting(setting::kSeen) = std::string(kRunningVersion);
  } else if (Newer(kRunningVersion, seen)) {
    Setting(setting::kUpdatedFrom) = seen;
  }
}

// There is no default case, so compilers that check enum switches can point out a step added
// later.
Step StepShown(InstallStep step) {
  switch (step) {
    case InstallStep::Downloading: return Step::Downloading;
    case InstallStep::Launched: return Step::RestartToLoad;
    case InstallStep::Failed: return Step::Failed;
    case InstallStep::Idle: break;
  }
  return Step::None;
}

}  // namespace

// The notice is settled after the load, which supplies "seen", and before the save, which writes
// the outcome. DecideBackgroundCheck is reached on every call, with gLock held.
void OnHeaderShown() {
  std::lock_guard<std::mutex> lock(gLock);
  if (!gLoaded) {
    LoadSettings();
    SettleUpdatedNotice();
    Save();
  }
  DecideBackgroundCheck();
}

// The first match wins: an install step hides the updated notice, which in turn hides an available
// update. Setting may insert a key, so even this read needs gLock.
State Current() {
  std::lock_guard<std::mutex> lock(gLock);
  State state;
  if (gStep != InstallStep::Idle) {
    state.step = StepShown(gStep);
    state.version = gStepVersion;
    state.link = DownloadPageUrl();
  } else if (!Setting(setting::kUpdatedFrom).empty()) {
    state.step = Step::Updated;
    state.version = kRunningVersion;
    state.link = ChangelogUrl();
  } else {
    const std::string latest = Setting(setting::kLatest);
    if (AutoCheckOn() && Newer(latest, kRunningVersion)) {
      const std::string& url = Setting(setting::kLatestUrl);
      state.step = Step::UpdateAvailable;
      state.version = latest;
      // The stored address is used as the link only if OurUrl accepts it; otherwise the download
      // page stands in.
      state.link = OurUrl(url) ? url : std::string(DownloadPageUrl());
    }
  }
  return state;
}

bool AutoCheck() {
  std::lock_guard<std::mutex> lock(gLock);
  return AutoCheckOn();
}

// Takes effect for automatic checks at the next run; Current follows it now.
void SetAutoCheck(bool on) {
  std::lock_guard<std::mutex> lock(gLock);
  Setting(setting::kAuto) = std::string(on ? "1" : "0");
  Save();
}

void DismissUpdatedNotice() {
  std::lock_guard<std::mutex> lock(gLock);
  // Both changes are needed: erasing ends the notice now, and moving "seen" up to the running
  // version stops the next load from raising it again.
  gSettings.erase(setting::kUpdatedFrom);
  Setting(setting::kSeen) = std::string(kRunningVersion);
  Save();
}

// Blocks the UI thread during the request and the dialogs, and holds gLock
// only to copy "latest".
void CheckNowInteractive() {
  const std::string title(kDialogTitle);
  if (!Fetch()) {
    platform::Message(title,
                      "Couldn't reach " + std::string(SiteHost()) +
                          " to check for updates. Check your connection and "
                          "try again.",
                      false);
    return;
  }
  std::string latest;
  {
    // This scope ends before the dialogs, so other threads can take gLock while one is open, and
    // StartUpdate is called without it.
    std::lock_guard<std::mutex> lock(gLock);
    latest = Setting(setting::kLatest);
  }
  const std::string running(kRunningVersion);
  // AutoCheckOn is not consulted, so a check the user asks for offers an update even with
  // automatic checks off.
  if (Newer(latest, running)) {
    if (platform::Message(title,
                          "Doreza " + latest + " is available (you have " +
                              running + ").\n\nUpdate now?",
                          true)) {
      StartUpdate();
    }
    return;
  }
  platform::Message(title, "You have the latest version, " + running + ".",
                    false);
}

}  // namespace updater
