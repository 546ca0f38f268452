/*
 * Answers the updater and platform calls from a single shared record, which tests fill through the
 * header_fakes functions. The fakes log what the header calls, and tests read the logs back as
 * copies. Each function holds the same mutex while it touches the record, so header and test may
 * run on different threads.
 */
#include "header_fakes.h"

#include <deque>
#include <mutex>
#include <new>

namespace header_fakes {
namespace {

struct Fakes {
  updater::State state;
  std::deque<updater::State> queued;
  bool autoCheck = true;
  bool throwFromCurrent = false;
  int menuChoice = -1;
  int currentCalls = 0;
  std::vector<std::string> calls;
  std::vector<std::vector<platform::MenuItem>> menus;
};

// Not recursive: a function here that called another while holding it would deadlock.
std::mutex gMutex;
Fakes gFakes;

}  // namespace

void Reset() {
  std::lock_guard lock(gMutex);
  // The initialisers in Fakes are the reset values, so a new field needs no line here.
  gFakes = Fakes{};
}

void SetState(const updater::State& state) {
  std::lock_guard lock(gMutex);
  gFakes.state = state;
}

void QueueStates(const std::vector<updater::State>& states) {
  std::lock_guard lock(gMutex);
  // Replaces answers still waiting: queueing A and B, then C, leaves only C.
  gFakes.queued.assign(states.begin(), states.end());
}

void SetAutoCheck(bool on) {
  std::lock_guard lock(gMutex);
  // Not logged, unlike updater::SetAutoCheck, so test setup stays out of Calls().
  gFakes.autoCheck = on;
}

void ThrowFromCurrent(bool on) {
  std::lock_guard lock(gMutex);
  gFakes.throwFromCurrent = on;
}

void SetMenuChoice(int choice) {
  std::lock_guard lock(gMutex);
  gFakes.menuChoice = choice;
}

std::vector<std::string> Calls() {
  std::lock_guard lock(gMutex);
  return gFakes.calls;
}

int CurrentCalls() {
  std::lock_guard lock(gMutex);
  return gFakes.currentCalls;
}

std::vector<std::vector<platform::MenuItem>> Menus() {
  std::lock_guard lock(gMutex);
  return gFakes.menus;
}

}  // namespace header_fakes

namespace updater {

using header_fakes::gFakes;
using header_fakes::gMutex;

HEADER_FAKES_API void OnHeaderShown() {
  std::lock_guard lock(gMutex);
  gFakes.calls.push_back("OnHeaderShown");
}

HEADER_FAKES_API State Current() {
  std::lock_guard lock(gMutex);
  // Counted before the throw, so failed calls count too, and a throw uses up no queued state.
  ++gFakes.currentCalls;
  if (gFakes.throwFromCurrent) throw std::bad_alloc();
  // With A and B queued and S set, four calls return A, B, S, S.
  if (!gFakes.queued.empty()) {
    State next = gFakes.queued.front();
    gFakes.queued.pop_front();
    return next;
  }
  return gFakes.state;
}

HEADER_FAKES_API bool AutoCheck() {
  std::lock_guard lock(gMutex);
  return gFakes.autoCheck;
}

HEADER_FAKES_API void SetAutoCheck(bool on) {
  std::lock_guard lock(gMutex);
  gFakes.calls.push_back(on ? "SetAutoCheck(true)" : "SetAutoCheck(false)");
  gFakes.autoCheck = on;
}

// Like the real one: the notice is gone once seen.
HEADER_FAKES_API void DismissUpdatedNotice() {
  std::lock_guard lock(gMutex);
  gFakes.calls.push_back("DismissUpdatedNotice");
  // Clears only the set state; queued answers stay, and other steps are left alone.
  if (gFakes.state.step == Step::Updated) gFakes.state = State{};
}

HEADER_FAKES_API void CheckNowInteractive() {
  std::lock_guard lock(gMutex);
  gFakes.calls.push_back("CheckNowInteractive");
}

HEADER_FAKES_API void StartUpdate() {
  std::lock_guard lock(gMutex);
  // Only logged: the state does not move on until the test sets or queues another.
  gFakes.calls.push_back("StartUpdate");
}

}  // namespace updater

namespace platform {

using header_fakes::gFakes;
using header_fakes::gMutex;

HEADER_FAKES_API int ShowMenu(const std::vector<MenuItem>& items) {
  std::lock_guard lock(gMutex);
  gFakes.calls.push_back("ShowMenu");
  // One entry per call, so the menus keep the order in which they were shown.
  gFakes.menus.push_back(items);
  return gFakes.menuChoice;
}

HEADER_FAKES_API void OpenUrl(const std::string& url) {
  std::lock_guard lock(gMutex);
  gFakes.calls.push_back("OpenUrl(" + url + ")");
}

}  // namespace platform
