// The notice a stand-in updater shows, for drawing the header in any update
// state without the network or the user's settings. The stand-in is linked
// into a module of its own (DorezaNotices.so beside the tool) and reads the
// state from the process environment, which the tool sets before it loads
// that module.
#pragma once

#include <optional>
#include <string>

#include "updater/updater.h"

namespace host {

// Environment variables that carry the notice from the tool to the module.
inline constexpr char kNoticeStepVariable[] = "DOREZA_NOTICE_STEP";
inline constexpr char kNoticeVersionVariable[] = "DOREZA_NOTICE_VERSION";

// The words of `doreza header --state`, in the updater's step order.
struct NoticeStepName {
  const char* word;
  updater::Step step;
};
inline constexpr NoticeStepName kNoticeSteps[] = {
    {"none", updater::Step::None},
    {"available", updater::Step::UpdateAvailable},
    {"updated", updater::Step::Updated},
    {"downloading", updater::Step::Downloading},
    {"restart", updater::Step::RestartToLoad},
    {"failed", updater::Step::Failed},
};

inline std::optional<updater::Step> NoticeStepNamed(const std::string& word) {
  for (const NoticeStepName& name : kNoticeSteps) {
    if (word == name.word) return name.step;
  }
  return std::nullopt;
}

}  // namespace host
