// Hooks that exist only in test builds of the updater (compiled with
// DOREZA_UPDATER_TESTING). They let one test process play many runs of the
// host; the plug-in itself never has them.
#pragma once

#include <chrono>
#include <string>

namespace updater::test_hooks {

// Waits until no background check and no update worker is running.
bool WaitForThreads(std::chrono::milliseconds timeout);

// Returns the updater to the state of a freshly loaded plug-in. Call only
// after WaitForThreads succeeded.
void Reset();

// Every address the updater uses is on `host` ("127.0.0.1:<port>") from
// now on, instead of the configured site: for a loopback server on a port
// the system chose. Set it before the updater runs.
void UseSiteHost(const std::string& host);

// The next thread the updater starts fails as if the system refused it.
void FailNextThreadStart();

}  // namespace updater::test_hooks
