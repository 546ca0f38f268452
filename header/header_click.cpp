// Clicks and the cursor: a click on the notice acts on it, any other click
// opens the header menu.

#include <cstdint>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "config/build_config.h"
#include "header/handlers.h"
#include "header/label.h"
#include "header/layout.h"
#include "platform/platform.h"
#include "updater/updater.h"

namespace doreza::header {
namespace {

enum MenuEntry { kAutoCheckEntry = 0, kCheckNowEntry = 1, kSiteEntry = 3 };

// Only the horizontal position counts: the header is one row high.
bool OnNotice(const PF_InData* in_data, const PF_Rect& frame, A_long x) {
  if (IsPremiere(in_data)) {
    const float start = static_cast<float>(frame.left) + kWordmarkDrawnWidth +
                        kPremiereNoticeGap - kPremiereNoticeSlop;
    return static_cast<float>(x) >= start;
  }
  const int64_t width = static_cast<int64_t>(frame.right) - frame.left;
  const auto share = static_cast<int64_t>(static_cast<float>(width) *
                                          kAfterEffectsNoticeShare);
  return x >= frame.right - share;
}

void ActOnNotice() {
  // The state may have moved on since the first look (a finished download).
  const Label notice = RightLabel();
  const updater::State state = updater::Current();
  if (state.step == updater::Step::Updated) {
    updater::DismissUpdatedNotice();
    if (!notice.link.empty()) platform::OpenUrl(notice.link);
  } else if (state.step == updater::Step::UpdateAvailable) {
    updater::StartUpdate();
  } else if (!notice.link.empty()) {
    platform::OpenUrl(notice.link);
  }
}

void RunMenu() {
  const bool autoCheck = updater::AutoCheck();
  const std::string site = config::Build().siteHost;
  const std::vector<platform::MenuItem> items = {
      {"Check for Updates Automatically", autoCheck},
      {"Check for Updates Now", false},
      {"", false},
      {"Open " + site, false},
  };
  switch (platform::ShowMenu(items)) {
    case kAutoCheckEntry:
      updater::SetAutoCheck(!autoCheck);
      break;
    case kCheckNowEntry:
      updater::CheckNowInteractive();
      break;
    case kSiteEntry:
      platform::OpenUrl("https://" + site + "/doreza");
      break;
    default:
      break;  // dismissed
  }
}

}  // namespace

PF_Err Click(PF_InData* in_data, PF_OutData* out_data, PF_EventExtra* extra) {
  const Label notice = RightLabel();
  if (!notice.text.empty() &&
      OnNotice(in_data, extra->effect_win.current_frame,
               extra->u.do_click.screen_point.h)) {
    ActOnNotice();
  } else {
    RunMenu();
  }
  extra->evt_out_flags = PF_EO_HANDLED_EVENT;
  // The click may have changed what the header shows.
  out_data->out_flags |= PF_OutFlag_REFRESH_UI;
  return PF_Err_NONE;
}

PF_Err AdjustCursor(PF_EventExtra* extra) {
  extra->u.adjust_cursor.set_cursor = PF_Cursor_FINGER_POINTER;
  extra->evt_out_flags = PF_EO_HANDLED_EVENT;
  return PF_Err_NONE;
}

}  // namespace doreza::header
