// The self-updater's public operations, called from the header panel on the
// host's user-interface thread.
#pragma once

#include <cstdint>
#include <string>

namespace updater {

enum class Step : int32_t {
  None = 0,
  UpdateAvailable = 1,
  Updated = 2,
  Downloading = 3,
  RestartToLoad = 4,
  Failed = 5,
};

struct State {
  Step step = Step::None;
  std::string version;
  std::string link;
};

// Every draw calls this first; only the first call in a process does work.
void OnHeaderShown();
State Current();
bool AutoCheck();
void SetAutoCheck(bool on);
void DismissUpdatedNotice();
void CheckNowInteractive();
void StartUpdate();

}  // namespace updater
