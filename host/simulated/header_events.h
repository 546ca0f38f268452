// The effect's header as the host shows it: a frame in the effect controls
// that receives draw, click and cursor events for parameter 1, drawn through
// the host's Drawbot.
#pragma once

#include "AE_EffectUI.h"
#include "host/simulated/app_suite.h"
#include "host/simulated/custom_ui_suite.h"
#include "host/simulated/drawbot_canvas.h"
#include "host/simulated/simulated_host.h"

namespace host {

// After Effects gives the header the parameter's title row, `width` wide;
// Premiere Pro the control area the plug-in asked for.
inline constexpr int kTitleRowHeight = 22;
PF_Rect AfterEffectsTitleRow(int width);
PF_Rect PremiereControlArea(int width = 440, int height = 22);

class HeaderPanel {
 public:
  // Makes the Drawbot, custom UI and app suites available through `host`.
  // The canvas covers the frame and everything above and left of it.
  HeaderPanel(SimulatedHost& host, PF_Rect frame, double scale = 1.0);

  // Each event starts a fresh record of Drawbot calls; the out-data keeps
  // what the effect left in it, less the redraw request the host acted on.
  PF_Err Draw();
  PF_Err Click(A_long x, A_long y = kTitleRowHeight / 2);
  PF_Err Cursor(A_long x, A_long y = kTitleRowHeight / 2);

  const PF_EventExtra& lastEvent() const { return extra_; }
  const PF_Rect& frame() const { return frame_; }
  DrawbotCanvas& canvas() { return canvas_; }
  AppSuite& appSuite() { return appSuite_; }
  HostContext& context() { return context_; }

 private:
  PF_Err Send(PF_EventType type);

  SimulatedHost& host_;
  PF_Rect frame_;
  DrawbotCanvas canvas_;
  AppSuite appSuite_;
  HostContext context_;
  PF_EventExtra extra_{};
};

}  // namespace host
