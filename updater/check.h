// The manifest check: one request, and what it says recorded in the
// settings; run in the background at most once a day.
#pragma once

namespace updater {

// Must be called without gLock: the request runs unlocked, only the store
// takes the lock. True when a usable manifest was fetched and recorded;
// "last_check" moves only then.
bool Fetch();

// Called with gLock held, from the first draw of the header: starts a
// background check when automatic checking is on and the last one is a day
// old. Taken once per process, whatever the outcome.
void DecideBackgroundCheck();

}  // namespace updater
