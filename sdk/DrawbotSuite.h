// Drawbot: the host's 2-D drawing interface for custom UI, as four suites
// (draw, supplier, surface, path) over opaque object references.
#pragma once

#include <cstdint>

#include "SPBasic.h"

// Declares the types and function tables for drawing custom UI. Drawing starts from a
// DRAWBOT_DrawRef, which the custom-UI suite supplies for an event's context; the draw suite turns
// it into a supplier and a surface. The supplier creates pens, brushes, fonts, images and paths,
// the path suite adds geometry to a path, and the surface suite paints with them. Objects obtained
// from the supplier's New calls are released through the supplier suite once drawing is done.
typedef struct _DRAWBOT_DrawRef* DRAWBOT_DrawRef;
typedef struct _DRAWBOT_SupplierRef* DRAWBOT_SupplierRef;
typedef struct _DRAWBOT_SurfaceRef* DRAWBOT_SurfaceRef;
typedef struct _DRAWBOT_ObjectRef* DRAWBOT_ObjectRef;
// Brushes, pens, fonts, paths and images are all the same pointer type. That lets one
// ReleaseObject take them without a cast, but the compiler will not notice a pen passed where a
// brush is due.
typedef DRAWBOT_ObjectRef DRAWBOT_BrushRef;
typedef DRAWBOT_ObjectRef DRAWBOT_PenRef;
typedef DRAWBOT_ObjectRef DRAWBOT_FontRef;
typedef DRAWBOT_ObjectRef DRAWBOT_PathRef;
typedef DRAWBOT_ObjectRef DRAWBOT_ImageRef;

typedef uint16_t DRAWBOT_UTF16Char;
typedef uint8_t DRAWBOT_Boolean;

typedef struct {
  // Channels run from 0.0 to 1.0, so opaque white is {1, 1, 1, 1}. The member order is RGBA,
  // unlike the BGRA and ARGB byte orders used for images.
  float red, green, blue, alpha;
} DRAWBOT_ColorRGBA;

typedef struct {
  float x, y;
} DRAWBOT_PointF32;

typedef struct {
  // Holds a size, not a right and bottom edge. A span from left 10 to right 50 is left 10, width
  // 40; copying the 50 into width would draw 10 units too far.
  float left, top, width, height;
} DRAWBOT_RectF32;

typedef struct {
  int32_t left, top, width, height;
} DRAWBOT_Rect32;

typedef struct {
  float mat[3][3];
} DRAWBOT_MatrixF32;

enum {
  // The rules differ where outlines overlap. For a square inside another, both drawn in the same
  // direction, the inner area is crossed twice: even-odd leaves a hole, while winding counts 2 and
  // fills it.
  kDRAWBOT_FillType_EvenOdd = 0,
  kDRAWBOT_FillType_Winding = 1,
  kDRAWBOT_FillType_Default = kDRAWBOT_FillType_Winding,
};
typedef int32_t DRAWBOT_FillType;

enum {
  kDRAWBOT_TextAlignment_Left = 0,
  kDRAWBOT_TextAlignment_Center = 1,
  kDRAWBOT_TextAlignment_Right = 2,
  kDRAWBOT_TextAlignment_Default = kDRAWBOT_TextAlignment_Left,
};
typedef int32_t DRAWBOT_TextAlignment;

enum {
  kDRAWBOT_TextTruncation_None = 0,
  kDRAWBOT_TextTruncation_End = 1,
  kDRAWBOT_TextTruncation_EndEllipsis = 2,
  kDRAWBOT_TextTruncation_PathEllipsis = 3,
};
typedef int32_t DRAWBOT_TextTruncation;

#define kDRAWBOT_DrawSuite "DRAWBOT Draw Suite"
#define kDRAWBOT_DrawSuite_Version1 1
#define kDRAWBOT_DrawSuite_VersionCurrent kDRAWBOT_DrawSuite_Version1

typedef struct DRAWBOT_DrawbotSuite1 {
  SPErr (*GetSupplier)(DRAWBOT_DrawRef in_drawbot_ref,
                       DRAWBOT_SupplierRef* out_supplierP);
  SPErr (*GetSurface)(DRAWBOT_DrawRef in_drawbot_ref,
                      DRAWBOT_SurfaceRef* out_surfaceP);
} DRAWBOT_DrawbotSuite1;
// AcquireSuite returns an untyped pointer, so nothing ties the version requested to the struct it
// is cast to. This typedef and the VersionCurrent macro have to change together; the same holds
// for the three suites below.
typedef DRAWBOT_DrawbotSuite1 DRAWBOT_DrawbotSuiteCurrent;

#define kDRAWBOT_SupplierSuite "DRAWBOT Supplier Suite"
#define kDRAWBOT_SupplierSuite_Version1 1
#define kDRAWBOT_SupplierSuite_VersionCurrent kDRAWBOT_SupplierSuite_Version1

typedef struct DRAWBOT_SupplierSuite1 {
  // The New calls hand the caller a reference that it owns, and each one needs a matching
  // ReleaseObject, also when a later drawing step fails.
  SPErr (*NewPen)(DRAWBOT_SupplierRef in_supplier_ref,
                  const DRAWBOT_ColorRGBA* in_colorP, float in_size,
                  DRAWBOT_PenRef* out_penP);
  SPErr (*NewBrush)(DRAWBOT_SupplierRef in_supplier_ref,
                    const DRAWBOT_ColorRGBA* in_colorP,
                    DRAWBOT_BrushRef* out_brushP);
  // Ask this before making a font or drawing a string, since a supplier may answer that it has no
  // text support.
  SPErr (*SupportsText)(DRAWBOT_SupplierRef in_supplier_ref,
                        DRAWBOT_Boolean* out_supports_textB);
  // The size returned here can be passed straight to NewDefaultFont.
  SPErr (*GetDefaultFontSize)(DRAWBOT_SupplierRef in_supplier_ref,
                              float* out_font_sizeF);
  SPErr (*NewDefaultFont)(DRAWBOT_SupplierRef in_supplier_ref,
                          float in_font_sizeF, DRAWBOT_FontRef* out_fontP);
  // Row bytes are given apart from the width because rows may be padded: 10 pixels of 4 bytes need
  // at least 40, and a padded row more. The four layout queries below tell which byte order the
  // supplier accepts or prefers.
  SPErr (*NewImageFromBuffer)(DRAWBOT_SupplierRef in_supplier_ref,
                              int32_t in_width, int32_t in_height,
                              int32_t in_row_bytes, int32_t in_pixel_layout,
                              const void* in_dataP,
                              DRAWBOT_ImageRef* out_imageP);
  SPErr (*NewPath)(DRAWBOT_SupplierRef in_supplier_ref,
                   DRAWBOT_PathRef* out_pathP);
  SPErr (*SupportsPixelLayoutBGRA)(DRAWBOT_SupplierRef in_supplier_ref,
                                   DRAWBOT_Boolean* out_supports_bgraPB);
  SPErr (*PrefersPixelLayoutBGRA)(DRAWBOT_SupplierRef in_supplier_ref,
                                  DRAWBOT_Boolean* out_prefers_bgraPB);
  SPErr (*SupportsPixelLayoutARGB)(DRAWBOT_SupplierRef in_supplier_ref,
                                   DRAWBOT_Boolean* out_supports_argbPB);
  SPErr (*PrefersPixelLayoutARGB)(DRAWBOT_SupplierRef in_supplier_ref,
                                  DRAWBOT_Boolean* out_prefers_argbPB);
  // References are counted: a RetainObject adds one that needs its own ReleaseObject.
  SPErr (*RetainObject)(DRAWBOT_ObjectRef in_obj_ref);
  SPErr (*ReleaseObject)(DRAWBOT_ObjectRef in_obj_ref);
} DRAWBOT_SupplierSuite1;
typedef DRAWBOT_SupplierSuite1 DRAWBOT_SupplierSuiteCurrent;

#define kDRAWBOT_SurfaceSuite "DRAWBOT Surface Suite"
#define kDRAWBOT_SurfaceSuite_Version2 2
#define kDRAWBOT_SurfaceSuite_VersionCurrent kDRAWBOT_SurfaceSuite_Version2

typedef struct DRAWBOT_SurfaceSuite2 {
  // Saves the surface state, such as the clip and the transform, until the matching PopStateStack.
  // A return between the two would leave the changes in force for later drawing.
  SPErr (*PushStateStack)(DRAWBOT_SurfaceRef in_surface_ref);
  SPErr (*PopStateStack)(DRAWBOT_SurfaceRef in_surface_ref);
  // Takes a colour directly, so a plain rectangle needs neither a brush nor a path, and there is
  // nothing to release.
  SPErr (*PaintRect)(DRAWBOT_SurfaceRef in_surface_ref,
                     const DRAWBOT_ColorRGBA* in_colorP,
                     const DRAWBOT_RectF32* in_rectPR);
  SPErr (*FillPath)(DRAWBOT_SurfaceRef in_surface_ref,
                    DRAWBOT_BrushRef in_brush_ref, DRAWBOT_PathRef in_path_ref,
                    DRAWBOT_FillType in_fill_type);
  SPErr (*StrokePath)(DRAWBOT_SurfaceRef in_surface_ref,
                      DRAWBOT_PenRef in_pen_ref, DRAWBOT_PathRef in_path_ref);
  // Works on the integer rectangle, so float bounds must be rounded first. Rounding outwards keeps
  // edge pixels: 10.4 to 20.6 becomes left 10, width 11.
  SPErr (*Clip)(DRAWBOT_SurfaceRef in_surface_ref,
                DRAWBOT_SupplierRef in_supplier_ref,
                const DRAWBOT_Rect32* in_rectPR);
  SPErr (*GetClipBounds)(DRAWBOT_SurfaceRef in_surface_ref,
                         DRAWBOT_Rect32* out_rectPR);
  // The answer comes back through out_withinPB; the return value only tells whether the call
  // worked.
  SPErr (*IsWithinClipBounds)(DRAWBOT_SurfaceRef in_surface_ref,
                              const DRAWBOT_Rect32* in_rectPR,
                              DRAWBOT_Boolean* out_withinPB);
  SPErr (*Transform)(DRAWBOT_SurfaceRef in_surface_ref,
                     const DRAWBOT_MatrixF32* in_matrixP);
  // No length is passed, so the UTF-16 string has to end with a zero unit. The truncation width
  // matters only with a truncation style other than None.
  SPErr (*DrawString)(DRAWBOT_SurfaceRef in_surface_ref,
                      DRAWBOT_BrushRef in_brush_ref,
                      DRAWBOT_FontRef in_font_ref,
                      const DRAWBOT_UTF16Char* in_stringP,
                      const DRAWBOT_PointF32* in_originP,
                      DRAWBOT_TextAlignment in_alignment_style,
                      DRAWBOT_TextTruncation in_truncation_style,
                      float in_truncation_width);
  SPErr (*DrawImage)(DRAWBOT_SurfaceRef in_surface_ref,
                     DRAWBOT_ImageRef in_image_ref,
                     const DRAWBOT_PointF32* in_originP, float in_alpha);
  SPErr (*SetInterpolationPolicy)(DRAWBOT_SurfaceRef in_surface_ref,
                                  int32_t in_interp);
  SPErr (*GetInterpolationPolicy)(DRAWBOT_SurfaceRef in_surface_ref,
                                  int32_t* out_interpP);
  SPErr (*SetAntiAliasPolicy)(DRAWBOT_SurfaceRef in_surface_ref,
                              int32_t in_policy);
  SPErr (*GetAntiAliasPolicy)(DRAWBOT_SurfaceRef in_surface_ref,
                              int32_t* out_policyP);
  SPErr (*Flush)(DRAWBOT_SurfaceRef in_surface_ref);
  SPErr (*GetTransformToScreenScale)(DRAWBOT_SurfaceRef in_surface_ref,
                                     float* out_scale);
} DRAWBOT_SurfaceSuite2;
typedef DRAWBOT_SurfaceSuite2 DRAWBOT_SurfaceSuiteCurrent;

#define kDRAWBOT_PathSuite "DRAWBOT Path Suite"
#define kDRAWBOT_PathSuite_Version1 1
#define kDRAWBOT_PathSuite_VersionCurrent kDRAWBOT_PathSuite_Version1

typedef struct DRAWBOT_PathSuite1 {
  SPErr (*MoveTo)(DRAWBOT_PathRef in_path_ref, float in_x, float in_y);
  SPErr (*LineTo)(DRAWBOT_PathRef in_path_ref, float in_x, float in_y);
  // A cubic curve from the current point: the first two points are controls and the third is the
  // end, where the next segment starts.
  SPErr (*BezierTo)(DRAWBOT_PathRef in_path_ref, float in_pt1_x,
                    float in_pt1_y, float in_pt2_x, float in_pt2_y,
                    float in_pt3_x, float in_pt3_y);
  SPErr (*AddRect)(DRAWBOT_PathRef in_path_ref,
                   const DRAWBOT_RectF32* in_rectPR);
  // The last argument is a sweep, not an end angle: an arc from 90 to 180 degrees has start 90 and
  // sweep 90.
  SPErr (*AddArc)(DRAWBOT_PathRef in_path_ref,
                  const DRAWBOT_PointF32* in_centerP, float in_radius,
                  float in_start_angle, float in_sweep);
  SPErr (*Close)(DRAWBOT_PathRef in_path_ref);
} DRAWBOT_PathSuite1;
typedef DRAWBOT_PathSuite1 DRAWBOT_PathSuiteCurrent;
