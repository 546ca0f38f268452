// Hooks that exist only in test builds of the updater (compiled with
// DOREZA_UPDATER_TESTING). They let one test process play many runs of the
// host; the plug-in itself never has them.
#pragma once

#include <chrono>

namespace updater::test_hooks {

// Waits until no background check and no update worker is running.
bool WaitForThreads(std::chrono::milliseconds timeout);

// Returns the updater to the state of a freshly loaded plug-in. Call only
// after WaitForThreads succeeded.
void Reset();

// The next thread the updater starts fails as if the system refused it.
void FailNextThreadStart();

}  // namespace updater::test_hooks
