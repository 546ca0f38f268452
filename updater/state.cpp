/*
 * Holds the state that the interface thread and the detached workers share, with small helpers
 * over it. Changes are made in gSettings and reach the disk only through Save; LoadSettings merges
 * the file into that same map.
 */
#include "updater/state.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "doreza_version.h"

namespace updater {
namespace {

// The check and update threads are detached and may outlive the host's
// teardown, so everything they reach is built once and never destroyed.
template <typename T>
union Immortal {
  constexpr Immortal() : value() {}
  // A union does not destroy its members by itself, so this empty body is what keeps `value` alive
  // through static teardown.
  ~Immortal() {}
  T value;
};

constinit Immortal<std::mutex> gLockStorage;
Immortal<SettingsMap> gSettingsStorage;
Immortal<std::string> gStepVersionStorage;

}  // namespace

constinit const std::string_view kRunningVersion = kVersionText;

std::mutex& gLock = gLockStorage.value;
SettingsMap& gSettings = gSettingsStorage.value;
std::string& gStepVersion = gStepVersionStorage.value;
bool gLoaded = false;
bool gStarted = false;
InstallStep gStep = InstallStep::Idle;
std::atomic<bool> gChecking{false};
std::atomic<bool> gFailNextThreadStart{false};

std::string& Setting(const std::string& key) { return gSettings[key]; }

// A key the file lacks reads as empty, which is not "0", so automatic checks start out on.
bool AutoCheckOn() { return Setting(setting::kAuto) != "0"; }

void LoadSettings() {
  gLoaded = true;
  LoadSettingsFile(gSettings);
}

void Save() { SaveSettingsFile(gSettings); }

void StartDetached(std::function<void()> body) {
  // The exchange clears the flag as it reads it, so one request fails exactly one start.
  if (gFailNextThreadStart.exchange(false)) {
    throw std::system_error(
        std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  std::thread(std::move(body)).detach();
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace updater
