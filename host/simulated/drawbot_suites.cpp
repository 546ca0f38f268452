// The four Drawbot suites as the plug-in sees them: C function tables whose
// entries find the canvas behind the reference they are given.

#include "AE_Effect.h"
#include "host/simulated/drawbot_canvas.h"
#include "host/simulated/suite_table.h"

namespace host {

using doreza::PathOp;

// The suite tables hold plain function pointers, so these functions are static and carry no canvas
// of their own. Each one recovers the canvas from its first argument and then forwards to the
// private canvas method, which the friend declaration in DrawbotCanvas allows. A few simple
// queries are answered right here without such a method.
struct DrawbotThunks {
  // Returned for a reference that is not live or has another role, and for a null out pointer in
  // the queries answered in this struct.
  static constexpr SPErr kBadReference = PF_Err_BAD_CALLBACK_PARAM;

  // Each suite takes only its own kind of reference: the draw reference,
  // the supplier, the surface, or an object (brush, font, path).
  static DrawbotCanvas* OfDraw(const void* ref) {
    // The parameter is an untyped pointer, so the compiler cannot catch a mixed-up handle; the
    // role does. A surface reference given to GetSupplier yields null here, and the call ends in
    // kBadReference.
    return DrawbotCanvas::FromRef(ref, DrawbotRole::Draw);
  }
  static DrawbotCanvas* OfSupplier(const void* ref) {
    return DrawbotCanvas::FromRef(ref, DrawbotRole::Supplier);
  }
  static DrawbotCanvas* OfSurface(const void* ref) {
    return DrawbotCanvas::FromRef(ref, DrawbotRole::Surface);
  }
  static DrawbotCanvas* OfObject(const void* ref) {
    // Brushes, fonts and paths share this one role, so a brush handed to MoveTo gets past this
    // check. Telling the kinds apart is left to the canvas, whose Find takes the expected kind.
    return DrawbotCanvas::FromRef(ref, DrawbotRole::Object);
  }

  // Draw suite.
  static SPErr GetSupplier(DRAWBOT_DrawRef ref, DRAWBOT_SupplierRef* out) {
    DrawbotCanvas* c = OfDraw(ref);
    // The out pointer goes on unchecked; what to do with a null one is up to the canvas method.
    // The same holds for the other calls here that forward an out pointer.
    return c ? c->GetSupplier(out) : kBadReference;
  }
  static SPErr GetSurface(DRAWBOT_DrawRef ref, DRAWBOT_SurfaceRef* out) {
    DrawbotCanvas* c = OfDraw(ref);
    return c ? c->GetSurface(out) : kBadReference;
  }

  // Supplier suite.
  static SPErr NewPen(DRAWBOT_SupplierRef ref, const DRAWBOT_ColorRGBA*, float,
                      DRAWBOT_PenRef*) {
    DrawbotCanvas* c = OfSupplier(ref);
    // The reference is tested before the call is turned down, so a wrong supplier gives
    // kBadReference rather than the result of Unsupported. The unnamed parameters are ignored, and
    // the pen pointer is left unwritten.
    return c ? c->Unsupported("NewPen") : kBadReference;
  }
  static SPErr NewBrush(DRAWBOT_SupplierRef ref, const DRAWBOT_ColorRGBA* color,
                        DRAWBOT_BrushRef* out) {
    DrawbotCanvas* c = OfSupplier(ref);
    return c ? c->NewBrush(color, out) : kBadReference;
  }
  static SPErr SupportsText(DRAWBOT_SupplierRef ref, DRAWBOT_Boolean* out) {
    // Both checks come before the write, so on failure the caller's variable keeps its old value.
    if (OfSupplier(ref) == nullptr || out == nullptr) return kBadReference;
    *out = 1;
    return 0;
  }
  static SPErr GetDefaultFontSize(DRAWBOT_SupplierRef ref, float* size) {
    DrawbotCanvas* c = OfSupplier(ref);
    return c ? c->GetDefaultFontSize(size) : kBadReference;
  }
  static SPErr NewDefaultFont(DRAWBOT_SupplierRef ref, float size,
                              DRAWBOT_FontRef* out) {
    DrawbotCanvas* c = OfSupplier(ref);
    return c ? c->NewDefaultFont(size, out) : kBadReference;
  }
  static SPErr NewImageFromBuffer(DRAWBOT_SupplierRef ref, int32_t, int32_t,
                                  int32_t, int32_t, const void*,
                                  DRAWBOT_ImageRef*) {
    DrawbotCanvas* c = OfSupplier(ref);
    return c ? c->Unsupported("NewImageFromBuffer") : kBadReference;
  }
  static SPErr NewPath(DRAWBOT_SupplierRef ref, DRAWBOT_PathRef* out) {
    DrawbotCanvas* c = OfSupplier(ref);
    return c ? c->NewPath(out) : kBadReference;
  }
  // One function serves the four neighbouring pixel layout slots of the supplier table, since the
  // answer is the same for each. It agrees with NewImageFromBuffer and DrawImage, which are
  // unsupported.
  static SPErr NoPixelLayout(DRAWBOT_SupplierRef ref, DRAWBOT_Boolean* out) {
    if (OfSupplier(ref) == nullptr || out == nullptr) return kBadReference;
    *out = 0;  // the host takes no images
    return 0;
  }
  static SPErr RetainObject(DRAWBOT_ObjectRef ref) {
    DrawbotCanvas* c = OfObject(ref);
    // An object's info holds a single released flag and no reference count, so there is nothing an
    // extra retain could add to.
    return c ? c->Unsupported("RetainObject") : kBadReference;
  }
  static SPErr ReleaseObject(DRAWBOT_ObjectRef ref) {
    DrawbotCanvas* c = OfObject(ref);
    // The reference does two jobs here: it leads to the canvas and names the object to release.
    // Draw, supplier and surface references only do the first.
    return c ? c->ReleaseObject(ref) : kBadReference;
  }

  // Surface suite.
  static SPErr PushStateStack(DRAWBOT_SurfaceRef ref) {
    DrawbotCanvas* c = OfSurface(ref);
    return c ? c->Unsupported("PushStateStack") : kBadReference;
  }
  static SPErr PopStateStack(DRAWBOT_SurfaceRef ref) {
    DrawbotCanvas* c = OfSurface(ref);
    return c ? c->Unsupported("PopStateStack") : kBadReference;
  }
  static SPErr PaintRect(DRAWBOT_SurfaceRef ref, const DRAWBOT_ColorRGBA* color,
                         const DRAWBOT_RectF32* rect) {
    DrawbotCanvas* c = OfSurface(ref);
    return c ? c->PaintRect(color, rect) : kBadReference;
  }
  static SPErr FillPath(DRAWBOT_SurfaceRef ref, DRAWBOT_BrushRef brush,
                        DRAWBOT_PathRef path, DRAWBOT_FillType fill) {
    DrawbotCanvas* c = OfSurface(ref);
    return c ? c->FillPath(brush, path, fill) : kBadReference;
  }
  static SPErr StrokePath(DRAWBOT_SurfaceRef ref, DRAWBOT_PenRef,
                          DRAWBOT_PathRef) {
    DrawbotCanvas* c = OfSurface(ref);
    return c ? c->Unsupported("StrokePath") : kBadReference;
  }
  // Two references arrive, but only the surface is checked; the supplier and the rectangle are
  // ignored.
  static SPErr Clip(DRAWBOT_SurfaceRef ref, DRAWBOT_SupplierRef,
                    const DRAWBOT_Rect32*) {
    DrawbotCanvas* c = OfSurface(ref);
    return c ? c->Unsupported("Clip") : kBadReference;
  }
  static SPErr GetClipBounds(DRAWBOT_SurfaceRef ref, DRAWBOT_Rect32*) {
    DrawbotCanvas* c = OfSurface(ref);
    return c ? c->Unsupported("GetClipBounds") : kBadReference;
  }
  static SPErr IsWithinClipBounds(DRAWBOT_SurfaceRef ref, const DRAWBOT_Rect32*,
                                  DRAWBOT_Boolean*) {
    DrawbotCanvas* c = OfSurface(ref);
    return c ? c->Unsupported("IsWithinClipBounds") : kBadReference;
  }
  static SPErr Transform(DRAWBOT_SurfaceRef ref, const DRAWBOT_MatrixF32*) {
    DrawbotCanvas* c = OfSurface(ref);
    return c ? c->Unsupported("Transform") : kBadReference;
  }
  static SPErr DrawString(DRAWBOT_SurfaceRef ref, DRAWBOT_BrushRef brush,
                          DRAWBOT_FontRef font, const DRAWBOT_UTF16Char* text,
                          const DRAWBOT_PointF32* origin,
                          DRAWBOT_TextAlignment alignment,
                          DRAWBOT_TextTruncation truncation, float width) {
    DrawbotCanvas* c = OfSurface(ref);
    return c ? c->DrawString(brush, font, text, origin, alignment, truncation,
                             width)
             : kBadReference;
  }
  static SPErr DrawImage(DRAWBOT_SurfaceRef ref, DRAWBOT_ImageRef,
                         const DRAWBOT_PointF32*, float) {
    DrawbotCanvas* c = OfSurface(ref);
    return c ? c->Unsupported("DrawImage") : kBadReference;
  }
  static SPErr SetPolicy(DRAWBOT_SurfaceRef ref, int32_t) {
    // The value is dropped, so GetPolicy still reports 0 after, say, SetPolicy(ref, 2).
    return OfSurface(ref) ? 0 : kBadReference;  // accepted, without effect
  }
  static SPErr GetPolicy(DRAWBOT_SurfaceRef ref, int32_t* out) {
    if (OfSurface(ref) == nullptr || out == nullptr) return kBadReference;
    *out = 0;
    return 0;
  }
  static SPErr Flush(DRAWBOT_SurfaceRef ref) {
    return OfSurface(ref) ? 0 : kBadReference;
  }
  static SPErr GetTransformToScreenScale(DRAWBOT_SurfaceRef ref, float* out) {
    DrawbotCanvas* c = OfSurface(ref);
    if (c == nullptr || out == nullptr) return kBadReference;
    *out = static_cast<float>(c->scale_);
    return 0;
  }

  // Path suite.
  static SPErr MoveTo(DRAWBOT_PathRef ref, float x, float y) {
    DrawbotCanvas* c = OfObject(ref);
    // The braced values live in a temporary array that ends with this statement, so AddSegment has
    // to copy whatever it keeps. Here that is two floats of the six a Segment has room for.
    return c ? c->AddSegment("MoveTo", ref, PathOp::Move, {x, y})
             : kBadReference;
  }
  static SPErr LineTo(DRAWBOT_PathRef ref, float x, float y) {
    DrawbotCanvas* c = OfObject(ref);
    return c ? c->AddSegment("LineTo", ref, PathOp::Line, {x, y})
             : kBadReference;
  }
  static SPErr BezierTo(DRAWBOT_PathRef ref, float x1, float y1, float x2,
                        float y2, float x3, float y3) {
    DrawbotCanvas* c = OfObject(ref);
    // Two control points and the end point make six floats, which exactly fill Segment::v; an
    // operation with more values would need a larger array.
    return c ? c->AddSegment("BezierTo", ref, PathOp::Cubic,
                             {x1, y1, x2, y2, x3, y3})
             : kBadReference;
  }
  static SPErr AddRect(DRAWBOT_PathRef ref, const DRAWBOT_RectF32*) {
    DrawbotCanvas* c = OfObject(ref);
    return c ? c->Unsupported("AddRect") : kBadReference;
  }
  static SPErr AddArc(DRAWBOT_PathRef ref, const DRAWBOT_PointF32*, float,
                      float, float) {
    DrawbotCanvas* c = OfObject(ref);
    return c ? c->Unsupported("AddArc") : kBadReference;
  }
  static SPErr Close(DRAWBOT_PathRef ref) {
    DrawbotCanvas* c = OfObject(ref);
    // Closing has no coordinates, hence the empty list.
    return c ? c->AddSegment("Close", ref, PathOp::Close, {}) : kBadReference;
  }
};

namespace {

// The tables are filled by position, so the entries must follow the member order in
// DrawbotSuite.h. Being constants at namespace scope, they last as long as the program, and
// pointers to them stay valid after any canvas is gone.
constexpr DRAWBOT_DrawbotSuite1 kDrawSuite = {
    &DrawbotThunks::GetSupplier,
    &DrawbotThunks::GetSurface,
};

constexpr DRAWBOT_SupplierSuite1 kSupplierSuite = {
    &DrawbotThunks::NewPen,         &DrawbotThunks::NewBrush,
    &DrawbotThunks::SupportsText,   &DrawbotThunks::GetDefaultFontSize,
    &DrawbotThunks::NewDefaultFont, &DrawbotThunks::NewImageFromBuffer,
    &DrawbotThunks::NewPath,        &DrawbotThunks::NoPixelLayout,
    &DrawbotThunks::NoPixelLayout,  &DrawbotThunks::NoPixelLayout,
    &DrawbotThunks::NoPixelLayout,  &DrawbotThunks::RetainObject,
    &DrawbotThunks::ReleaseObject,
};

// Order matters most here: PushStateStack and PopStateStack have the same signature, so swapping
// them would still compile. SetPolicy and GetPolicy each fill two slots, which works because
// neither keeps a value.
constexpr DRAWBOT_SurfaceSuite2 kSurfaceSuite = {
    &DrawbotThunks::PushStateStack,
    &DrawbotThunks::PopStateStack,
    &DrawbotThunks::PaintRect,
    &DrawbotThunks::FillPath,
    &DrawbotThunks::StrokePath,
    &DrawbotThunks::Clip,
    &DrawbotThunks::GetClipBounds,
    &DrawbotThunks::IsWithinClipBounds,
    &DrawbotThunks::Transform,
    &DrawbotThunks::DrawString,
    &DrawbotThunks::DrawImage,
    &DrawbotThunks::SetPolicy,
    &DrawbotThunks::GetPolicy,
    &DrawbotThunks::SetPolicy,
    &DrawbotThunks::GetPolicy,
    &DrawbotThunks::Flush,
    &DrawbotThunks::GetTransformToScreenScale,
};

constexpr DRAWBOT_PathSuite1 kPathSuite = {
    &DrawbotThunks::MoveTo,  &DrawbotThunks::LineTo, &DrawbotThunks::BezierTo,
    &DrawbotThunks::AddRect, &DrawbotThunks::AddArc, &DrawbotThunks::Close,
};

}  // namespace

// Needs no canvas, because the tables are shared by all of them and each call finds its own
// through the reference. Two canvases can therefore be used side by side.
void DrawbotCanvas::ProvideSuites(SuiteTable& suites) {
  // The version given must belong to the struct type of the table, as the plug-in will read the
  // table by that layout. The surface suite is at version 2, the other three at version 1.
  suites.Provide(kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1, &kDrawSuite);
  suites.Provide(kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1,
                 &kSupplierSuite);
  suites.Provide(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version2,
                 &kSurfaceSuite);
  suites.Provide(kDRAWBOT_PathSuite, kDRAWBOT_PathSuite_Version1, &kPathSuite);
}

}  // namespace host
