/*
 * Answers a plug-in's questions about interface colours. The suite's static functions find the
 * instance through an atomic pointer, which the latest constructed AppSuite takes over. General
 * colour requests then go to that instance, which logs them and may fail on demand, under one
 * mutex; the background colour is answered without log or forced failure.
 */
#include "host/simulated/app_suite.h"

#include <atomic>

#include "host/simulated/suite_table.h"

namespace host {
namespace {

// The suite's functions carry no context: they reach the instance that
// serves the plug-in through this pointer.
std::atomic<AppSuite*> gActive{nullptr};

PF_App_Color Grey(A_u_short level) { return {level, level, level}; }

}  // namespace

AppSuite::AppSuite() { gActive.store(this); }

AppSuite::~AppSuite() {
  AppSuite* self = this;
  // Clears the pointer only while it still names this instance: if a second AppSuite was created
  // since, destroying the first leaves the second serving. A failed exchange overwrites its first
  // argument, hence the local copy of this.
  gActive.compare_exchange_strong(self, nullptr);
}

void AppSuite::ProvideTo(SuiteTable& suites) const {
  static constexpr PFAppSuite1 kSuite = {&GetBgColorThunk, &GetColorThunk};
  suites.Provide(kPFAppSuite, kPFAppSuiteVersion1, &kSuite);
}

void AppSuite::FailGetColor(PF_Err err) {
  std::lock_guard lock(mutex_);
  failWith_ = err;
}

std::vector<PF_App_ColorType> AppSuite::Asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

PF_Err AppSuite::GetBgColorThunk(PF_App_Color* color) {
  if (color == nullptr || gActive.load() == nullptr) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  *color = kPanelGrey;
  return PF_Err_NONE;
}

PF_Err AppSuite::GetColorThunk(PF_App_ColorType type, PF_App_Color* color) {
  AppSuite* self = gActive.load();
  return self ? self->GetColor(type, color) : PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err AppSuite::GetColor(PF_App_ColorType type, PF_App_Color* color) {
  std::lock_guard lock(mutex_);
  // Logged ahead of the checks, so refused and deliberately failed requests also appear in Asked.
  asked_.push_back(type);
  if (failWith_ != PF_Err_NONE) return failWith_;
  if (color == nullptr || type < PF_App_Color_FRAME ||
      type > PF_App_Color_TEXT_DISABLED) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  switch (type) {
    case PF_App_Color_TEXT:
    case PF_App_Color_BUTTON_TEXT:
    case PF_App_Color_BUTTON_PRESSED_TEXT:
      *color = kTextGrey;
      break;
    case PF_App_Color_TEXT_DISABLED:
      *color = kDisabledTextGrey;
      break;
    case PF_App_Color_FILL:
    case PF_App_Color_BUTTON_FILL:
      *color = kPanelGrey;
      break;
    default:
      *color = Grey(0x4040);  // frames, tinges, highlights and shadows
      break;
  }
  return PF_Err_NONE;
}

}  // namespace host
