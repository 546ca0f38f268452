// A stand-in for the updater that answers with the notice the tool put in
// the environment and does nothing else: it reads no settings, writes none
// and starts no request, so clicks on its header act on nothing.
#include "host/notice_stand_in/notice_stand_in.h"

#include <cstdlib>

namespace updater {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

void OnHeaderShown() {}

State Current() {
  State state;
  state.step = host::NoticeStepNamed(Variable(host::kNoticeStepVariable))
                   .value_or(Step::None);
  state.version = Variable(host::kNoticeVersionVariable);
  return state;
}

bool AutoCheck() { return true; }
void SetAutoCheck(bool) {}
void DismissUpdatedNotice() {}
void CheckNowInteractive() {}
void StartUpdate() {}

}  // namespace updater
