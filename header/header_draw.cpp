// The draw event: wordmark, version and update notice through Drawbot.

#include <cmath>
#include <cstdint>

#include "AE_EffectSuites.h"
#include "DrawbotSuite.h"
#include "app/host_app.h"
#include "doreza_version.h"
#include "header/drawing_ref.h"
#include "header/handlers.h"
#include "header/held_suite.h"
#include "header/label.h"
#include "header/layout.h"
#include "header/path_op.h"
#include "header/utf16.h"
#include "header/wordmark.h"
#include "updater/updater.h"

namespace doreza::header {
namespace {

// A brush, font or path that goes back to the host when the draw ends, also
// when an exception leaves it.
class DrawbotObject {
 public:
  explicit DrawbotObject(const DRAWBOT_SupplierSuite1* suite) : suite_(suite) {}
  ~DrawbotObject() {
    // A failed New... call leaves nothing to release.
    if (ref_ != nullptr) suite_->ReleaseObject(ref_);
  }
  // A copy would hold the same reference and release it a second time.
  DrawbotObject(const DrawbotObject&) = delete;
  DrawbotObject& operator=(const DrawbotObject&) = delete;

  // For one New... call per object: a second would overwrite the first reference, which would then
  // never be released.
  DRAWBOT_ObjectRef* out() { return &ref_; }
  DRAWBOT_ObjectRef get() const { return ref_; }

 private:
  // Borrowed, not owned: the suite must stay acquired until this object is destroyed. Draw sees to
  // that by holding it around DrawContents.
  const DRAWBOT_SupplierSuite1* suite_;
  DRAWBOT_ObjectRef ref_ = nullptr;
};

// The header's area as an origin and a size, in the host's drawing coordinates; PF_Rect gives
// edges instead.
struct Frame {
  float left, top, width, height;
};

Frame FrameOf(const PF_Rect& r) {
  // Widened first: the subtraction must not overflow whatever the host sends.
  return {static_cast<float>(r.left), static_cast<float>(r.top),
          static_cast<float>(static_cast<int64_t>(r.right) - r.left),
          static_cast<float>(static_cast<int64_t>(r.bottom) - r.top)};
}

// Asks the host for a colour of its interface so that the header follows the user's theme. The
// fallback covers both a missing suite and a failed call.
DRAWBOT_ColorRGBA HostColor(const PF_InData* in_data, PF_App_ColorType type,
                            const DRAWBOT_ColorRGBA& fallback) {
  HeldSuite<PFAppSuite1> app(in_data->pica_basicP, kPFAppSuite,
                             kPFAppSuiteVersion1);
  PF_App_Color color{};
  if (!app || app->PF_AppGetColor(type, &color) != PF_Err_NONE) return fallback;
  // Channels arrive as 16-bit numbers and Drawbot takes 0 to 1, so 13107 becomes 0.2. The result
  // is fully opaque.
  return {color.red / 65535.0f, color.green / 65535.0f, color.blue / 65535.0f,
          1.0f};
}

// Replays the wordmark's outline into the path. Operations and points are two parallel lists with
// no counts between them: a move or line takes one point, a cubic three, a close none. Move, line,
// cubic, close therefore uses up five points, and an edit to one list must be matched in the other
// or later shapes go astray.
void TraceWordmark(const DRAWBOT_PathSuite1* paths, DRAWBOT_PathRef path,
                   float left, float top) {
  std::size_t next = 0;
  // Takes the next point, scales it, then shifts it to the header's corner. Each call advances the
  // list.
  const auto place = [&] {
    const DRAWBOT_PointF32& p = kWordmarkPoints[next++];
    return DRAWBOT_PointF32{p.x * kWordmarkScale + left,
                            p.y * kWordmarkScale + top};
  };
  for (const std::uint8_t op : kWordmarkOps) {
    switch (static_cast<PathOp>(op)) {
      case PathOp::Move: {
        const DRAWBOT_PointF32 to = place();
        paths->MoveTo(path, to.x, to.y);
        break;
      }
      case PathOp::Line: {
        const DRAWBOT_PointF32 to = place();
        paths->LineTo(path, to.x, to.y);
        break;
      }
      case PathOp::Cubic: {
        // The points are taken in separate statements because C++ does not fix the order in which
        // function arguments are evaluated, and the list must be read control points first.
        const DRAWBOT_PointF32 c1 = place();
        const DRAWBOT_PointF32 c2 = place();
        const DRAWBOT_PointF32 to = place();
        paths->BezierTo(path, c1.x, c1.y, c2.x, c2.y, to.x, to.y);
        break;
      }
      case PathOp::Close:
        paths->Close(path);
        break;
    }
  }
}

// The suites and the supplier and surface of one draw event.
struct Drawing {
  // The suite pointers are borrowed from the holders in Draw, so this record must not outlive that
  // call.
  const DRAWBOT_SupplierSuite1* supplierSuite;
  const DRAWBOT_SurfaceSuite2* surfaceSuite;
  const DRAWBOT_PathSuite1* pathSuite;
  DRAWBOT_SupplierRef supplier;
  DRAWBOT_SurfaceRef surface;
};

// The alignment decides what x means: the left end of the text or its right end. DrawString is
// given no length, so the converted text has to end in a zero unit.
void DrawText(const Drawing& drawing, DRAWBOT_BrushRef brush,
              DRAWBOT_FontRef font, const std::string& text, float x,
              float baseline, DRAWBOT_TextAlignment alignment) {
  const std::vector<DRAWBOT_UTF16Char> units = Utf16(text);
  const DRAWBOT_PointF32 origin{x, baseline};
  drawing.surfaceSuite->DrawString(drawing.surface, brush, font, units.data(),
                                   &origin, alignment,
                                   kDRAWBOT_TextTruncation_None, 0.0f);
}

void DrawContents(const PF_InData* in_data, const Drawing& drawing,
                  const Frame& frame) {
  const bool premiere = IsPremiere(in_data);
  if (premiere) {
    const DRAWBOT_RectF32 whole{frame.left, frame.top, frame.width,
                                frame.height};
    // Painted first, since anything drawn earlier would be covered by it.
    drawing.surfaceSuite->PaintRect(drawing.surface, &kPremierePanel, &whole);
  }
  const DRAWBOT_ColorRGBA text =
      HostColor(in_data, PF_App_Color_TEXT, kTextFallback);
  const DRAWBOT_ColorRGBA dim =
      HostColor(in_data, PF_App_Color_TEXT_DISABLED, kDimFallback);
  float fontSize = kDefaultFontSize;
  // Without a host default the size stays as it was.
  drawing.supplierSuite->GetDefaultFontSize(drawing.supplier, &fontSize);

  // Declared in creation order so that they go back path first, text brush
  // last.
  DrawbotObject textBrush(drawing.supplierSuite),
      dimBrush(drawing.supplierSuite), signalBrush(drawing.supplierSuite),
      font(drawing.supplierSuite), path(drawing.supplierSuite);
  drawing.supplierSuite->NewBrush(drawing.supplier, &text, textBrush.out());
  drawing.supplierSuite->NewBrush(drawing.supplier, &dim, dimBrush.out());
  drawing.supplierSuite->NewBrush(drawing.supplier, &kSignal,
                                  signalBrush.out());
  drawing.supplierSuite->NewDefaultFont(drawing.supplier, fontSize, font.out());
  drawing.supplierSuite->NewPath(drawing.supplier, path.out());

  // Centres the mark vertically, with the scale standing for its height, and rounds down to a
  // whole coordinate. If the scale were 14, a header 25 high at top 10 would give 10 + 5.5, so 15.
  const float top =
      std::floor(frame.top + (frame.height - kWordmarkScale) * 0.5f);
  // The path must be complete before it is filled. Under the winding rule an inner contour becomes
  // a hole only when it runs against the outer one, so the direction of the points matters.
  TraceWordmark(drawing.pathSuite, path.get(), frame.left, top);
  drawing.surfaceSuite->FillPath(drawing.surface, textBrush.get(), path.get(),
                                 kDRAWBOT_FillType_Winding);

  // Read once, so that the choice to show the version and the notice drawn below agree even if the
  // updater moves on meanwhile.
  const Label notice = RightLabel();
  const float baseline = top + kBaselineBelowTop;
  // Premiere Pro's header is too narrow for both: the notice takes the
  // version's place.
  if (!(premiere && !notice.text.empty())) {
    DrawText(drawing, dimBrush.get(), font.get(), kVersionText,
             frame.left + kWordmarkDrawnWidth + kVersionGap, baseline,
             kDRAWBOT_TextAlignment_Left);
  }
  if (!notice.text.empty()) {
    if (premiere) {
      // OnNotice in header_click.cpp builds its clickable area from the same width and gap; a
      // change of position here has to be made there as well.
      DrawText(drawing, signalBrush.get(), font.get(), notice.text,
               frame.left + kWordmarkDrawnWidth + kPremiereNoticeGap, baseline,
               kDRAWBOT_TextAlignment_Left);
    } else {
      // Here x is the right end and the text grows leftwards, so its length need not be measured.
      DrawText(drawing, signalBrush.get(), font.get(), notice.text,
               frame.left + frame.width - kAfterEffectsNoticeInset, baseline,
               kDRAWBOT_TextAlignment_Right);
    }
  }
}

}  // namespace

// Gathers the suites, then the event's drawing reference, then its supplier and surface, each step
// needing the one before, and hands them to DrawContents.
PF_Err Draw(PF_InData* in_data, PF_EventExtra* extra) {
  // Comes before the early returns, so the updater hears of the header even when nothing can be
  // drawn.
  updater::OnHeaderShown();

  const SPBasicSuite* basic = in_data->pica_basicP;
  // Declared in acquisition order; they go back in the reverse one.
  HeldSuite<DRAWBOT_DrawbotSuite1> drawSuite(basic, kDRAWBOT_DrawSuite,
                                             kDRAWBOT_DrawSuite_Version1);
  HeldSuite<DRAWBOT_SupplierSuite1> supplierSuite(
      basic, kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1);
  HeldSuite<DRAWBOT_SurfaceSuite2> surfaceSuite(basic, kDRAWBOT_SurfaceSuite,
                                                kDRAWBOT_SurfaceSuite_Version2);
  HeldSuite<DRAWBOT_PathSuite1> pathSuite(basic, kDRAWBOT_PathSuite,
                                          kDRAWBOT_PathSuite_Version1);
  // A host without Drawbot is no error: the header stays undrawn and the event is not marked as
  // handled.
  if (!drawSuite || !supplierSuite || !surfaceSuite || !pathSuite) {
    return PF_Err_NONE;
  }

  DRAWBOT_DrawRef drawRef = nullptr;
  if (!GetDrawingRef(in_data, extra->contextH, drawRef)) return PF_Err_NONE;
  Drawing drawing{supplierSuite.get(), surfaceSuite.get(), pathSuite.get(),
                  nullptr, nullptr};
  // From here on the host has offered Drawbot, so a failure is passed back as an error.
  if (const SPErr err = drawSuite->GetSupplier(drawRef, &drawing.supplier)) {
    return err;
  }
  if (const SPErr err = drawSuite->GetSurface(drawRef, &drawing.surface)) {
    return err;
  }

  DrawContents(in_data, drawing, FrameOf(extra->effect_win.current_frame));
  // Set only after drawing, so the earlier returns leave the event's flags as they came.
  extra->evt_out_flags = PF_EO_HANDLED_EVENT;
  return PF_Err_NONE;
}

}  // namespace doreza::header
