// The updater's process-wide state, shared by its own sources only: one
// mutex, gLock, guards everything here except gChecking, which is atomic.
// Network requests, hashing, installer launches and dialogs run without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "updater/settings_file.h"
#include "updater/updater.h"

namespace updater {

// Where the download-and-install worker is (install.h).
enum class InstallStep : int32_t {
  Idle = 0,
  Downloading = 1,
  Launched = 2,
  Failed = 3,
};

// The plug-in's own version, as the header shows it and comparisons read it.
extern const std::string_view kRunningVersion;

extern std::mutex& gLock;
extern SettingsMap& gSettings;     // the settings file's in-memory copy
extern std::string& gStepVersion;  // the version the install step is about
extern bool gLoaded;               // the settings file has been read
extern bool gStarted;              // the background check was decided
extern InstallStep gStep;
extern std::atomic<bool> gChecking;  // a background check is running
// The next StartDetached fails as if the system refused the thread. Only
// the test hooks (test_hooks.cpp, which nothing that ships links) set it.
extern std::atomic<bool> gFailNextThreadStart;

// The helpers below expect gLock held.

// Reading a key adds it with an empty value, so the next save writes it.
std::string& Setting(const std::string& key);

// On unless "auto" is exactly "0".
bool AutoCheckOn();

// Runs once per process; a failed load is not retried.
void LoadSettings();

void Save();

// Starts `body` on a detached thread. The system's refusal propagates as
// std::system_error.
void StartDetached(std::function<void()> body);

int64_t NowSeconds();

}  // namespace updater
