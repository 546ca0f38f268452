// Stand-ins for the updater and the platform layer behind the header, in a
// shared library that both the test module and the test program load, so
// the test programs the state that the module's header sees.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "updater/updater.h"

#define HEADER_FAKES_API __attribute__((visibility("default")))

namespace header_fakes {

// Back to: state None, automatic checks on, menu dismissed, empty log.
HEADER_FAKES_API void Reset();

// What updater::Current answers from now on.
HEADER_FAKES_API void SetState(const updater::State& state);
// Answers for the next calls of updater::Current, one each, before the
// state set above takes over again.
HEADER_FAKES_API void QueueStates(const std::vector<updater::State>& states);
HEADER_FAKES_API void SetAutoCheck(bool on);
// updater::Current throws std::bad_alloc while set.
HEADER_FAKES_API void ThrowFromCurrent(bool on);

// What platform::ShowMenu answers.
HEADER_FAKES_API void SetMenuChoice(int choice);

// Every updater and platform call in order, as "Name" or "Name(argument)",
// except Current and AutoCheck, which only read.
HEADER_FAKES_API std::vector<std::string> Calls();
HEADER_FAKES_API int CurrentCalls();
HEADER_FAKES_API std::vector<std::vector<platform::MenuItem>> Menus();

}  // namespace header_fakes
