// Hooks for tests alone (doreza_updater_test_hooks, which nothing that ships
// links). They let one test process play many runs of the host. The site
// the updater talks to is the build's value; tests set it through their own
// definition of config::Build() (tests/support/test_config.h).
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
