// The hooks of updater_testing.h: built into doreza_updater_test_hooks,
// which only tests link.
#include <chrono>
#include <mutex>
#include <thread>

#include "updater/state.h"
#include "updater/updater_testing.h"

namespace updater::test_hooks {

// Polls once a millisecond. gLock is held just long enough to read gStep and is released before
// the sleep, so a worker can take it and finish.
bool WaitForThreads(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    bool busy = gChecking.load();
    {
      std::lock_guard<std::mutex> lock(gLock);
      busy = busy || gStep == InstallStep::Downloading;
    }
    if (!busy) return true;
    // Tested after `busy`, so even a zero timeout makes one full check and can succeed.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Clears memory only; settings.txt stays. With gLoaded false, the next OnHeaderShown reads that
// file again, as a new run would.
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

}  // namespace updater::test_hooks
