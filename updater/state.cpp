#include "updater/state.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "doreza_version.h"

#ifdef DOREZA_UPDATER_TESTING
#include "updater/updater_testing.h"
#endif

namespace updater {
namespace {

// The check and update threads are detached and may outlive the host's
// teardown, so everything they reach is built once and never destroyed.
template <typename T>
union Immortal {
  constexpr Immortal() : value() {}
  ~Immortal() {}
  T value;
};

constinit Immortal<std::mutex> gLockStorage;
Immortal<SettingsMap> gSettingsStorage;
Immortal<std::string> gStepVersionStorage;

#ifdef DOREZA_UPDATER_TESTING
std::atomic<bool> gFailNextThreadStart{false};
#endif

}  // namespace

constinit const std::string_view kRunningVersion = kVersionText;

std::mutex& gLock = gLockStorage.value;
SettingsMap& gSettings = gSettingsStorage.value;
std::string& gStepVersion = gStepVersionStorage.value;
bool gLoaded = false;
bool gStarted = false;
InstallStep gStep = InstallStep::Idle;
std::atomic<bool> gChecking{false};

std::string& Setting(const std::string& key) { return gSettings[key]; }

bool AutoCheckOn() { return Setting(setting::kAuto) != "0"; }

void LoadSettings() {
  gLoaded = true;
  LoadSettingsFile(gSettings);
}

void Save() { SaveSettingsFile(gSettings); }

void StartDetached(std::function<void()> body) {
#ifdef DOREZA_UPDATER_TESTING
  if (gFailNextThreadStart.exchange(false)) {
    throw std::system_error(
        std::make_error_code(std::errc::resource_unavailable_try_again));
  }
#endif
  std::thread(std::move(body)).detach();
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

#ifdef DOREZA_UPDATER_TESTING
namespace test_hooks {

bool WaitForThreads(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    bool busy = gChecking.load();
    {
      std::lock_guard<std::mutex> lock(gLock);
      busy = busy || gStep == InstallStep::Downloading;
    }
    if (!busy) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Reset() {
  std::lock_guard<std::mutex> lock(gLock);
  gSettings.clear();
  gStepVersion.clear();
  gLoaded = false;
  gStarted = false;
  gStep = InstallStep::Idle;
  gChecking.store(false);
  gFailNextThreadStart.store(false);
}

void FailNextThreadStart() { gFailNextThreadStart.store(true); }

}  // namespace test_hooks
#endif

}  // namespace updater
