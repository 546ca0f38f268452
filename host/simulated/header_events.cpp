#include "host/simulated/header_events.h"

namespace host {
namespace {

DRAWBOT_ColorRGBA Rgba(const PF_App_Color& c) {
  return {c.red / 65535.0f, c.green / 65535.0f, c.blue / 65535.0f, 1.0f};
}

// The parameter whose UI flags ask for a custom title row or control; the
// first parameter when the effect has declared none yet.
PF_ParamIndex CustomUiParam(const SimulatedHost& host) {
  for (const DeclaredParam& p : host.declaredParams()) {
    if (p.def.ui_flags & (PF_PUI_TOPIC | PF_PUI_CONTROL)) return p.index;
  }
  return 1;
}

}  // namespace

PF_Rect AfterEffectsTitleRow(int width) {
  return {0, 0, width, kTitleRowHeight};
}

PF_Rect PremiereControlArea(int width, int height) {
  return {0, 0, width, height};
}

HeaderPanel::HeaderPanel(SimulatedHost& host, PF_Rect frame, double scale)
    : host_(host),
      frame_(frame),
      canvas_(frame.right, frame.bottom, scale, Rgba(kPanelGrey)) {
  DrawbotCanvas::ProvideSuites(host.suites());
  ProvideCustomUiSuites(host.suites());
  appSuite_.ProvideTo(host.suites());
  context_.effectRef = host.inData().effect_ref;
}

PF_Err HeaderPanel::Draw() {
  // The host paints the panel; the header draws over it.
  canvas_.Fill(Rgba(kPanelGrey));
  canvas_.ClearCalls();
  extra_ = {};
  extra_.u.draw.update_rect = frame_;
  context_.canvas = &canvas_;
  const PF_Err err = Send(PF_Event_DRAW);
  context_.canvas = nullptr;
  return err;
}

PF_Err HeaderPanel::Click(A_long x, A_long y) {
  canvas_.ClearCalls();
  extra_ = {};
  extra_.u.do_click.screen_point = {x, y};
  extra_.u.do_click.num_clicks = 1;
  return Send(PF_Event_DO_CLICK);
}

PF_Err HeaderPanel::Cursor(A_long x, A_long y) {
  canvas_.ClearCalls();
  extra_ = {};
  extra_.u.adjust_cursor.screen_point = {x, y};
  extra_.u.adjust_cursor.set_cursor = PF_Cursor_NONE;
  return Send(PF_Event_ADJUST_CURSOR);
}

PF_Err HeaderPanel::Send(PF_EventType type) {
  extra_.contextH = context_.Handle();
  extra_.e_type = type;
  extra_.effect_win.index = CustomUiParam(host_);
  extra_.effect_win.area =
      host_.app() == App::Premiere ? PF_EA_CONTROL : PF_EA_PARAM_TITLE;
  extra_.effect_win.current_frame = frame_;
  extra_.effect_win.param_title_frame = frame_;
  // The out-record keeps the effect's flags from command to command; only
  // the redraw request is the host's to act on and clear.
  host_.outData().out_flags &= ~PF_OutFlag_REFRESH_UI;
  return host_.Send(PF_Cmd_EVENT, nullptr, nullptr, &extra_);
}

}  // namespace host
