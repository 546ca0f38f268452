// The host's Drawbot: the draw, supplier, surface and path suites over a
// Cairo image. Every call the plug-in makes is recorded with its arguments,
// so tests can check what was drawn without looking at pixels.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DrawbotSuite.h"
#include "header/path_op.h"

namespace host {

class SuiteTable;

// One call into a Drawbot suite.
struct DrawbotCall {
  std::string function;        // "NewBrush", "MoveTo", "DrawString", ...
  std::vector<float> numbers;  // numeric arguments in order (colours, points,
                               // rectangles, font size, truncation width)
  std::vector<int> objects;    // ids of the objects passed, then the one made
  int32_t option = 0;          // fill type, or text alignment
  int32_t truncation = 0;      // DrawString's truncation style
  std::string text;            // DrawString's text, as UTF-8
  SPErr result = 0;
};

enum class DrawbotKind { Brush, Font, Path };

// What a reference handed to the plug-in stands for; a suite refuses a
// reference of another role.
enum class DrawbotRole { Draw, Supplier, Surface, Object };

struct DrawbotObjectInfo {
  int id = 0;
  DrawbotKind kind = DrawbotKind::Brush;
  DRAWBOT_ColorRGBA color{};  // brushes
  float fontSize = 0;         // fonts
  bool released = false;
};

// Ways to make the host's Drawbot misbehave, for the plug-in's failure paths.
struct DrawbotFaults {
  SPErr getSupplier = 0;  // non-zero: GetSupplier fails with it
  SPErr getSurface = 0;   // non-zero: GetSurface fails with it
  bool noDefaultFontSize = false;  // GetDefaultFontSize fails, writes nothing
};

class DrawbotCanvas {
 public:
  // A surface `width` x `height` header pixels, rendered `scale` times as
  // fine, filled with `background`.
  DrawbotCanvas(int width, int height, double scale,
                DRAWBOT_ColorRGBA background);
  ~DrawbotCanvas();
  DrawbotCanvas(const DrawbotCanvas&) = delete;
  DrawbotCanvas& operator=(const DrawbotCanvas&) = delete;

  // Makes the four suites available through `suites`.
  static void ProvideSuites(SuiteTable& suites);

  // The reference the custom UI suite hands out for this canvas.
  DRAWBOT_DrawRef Ref();

  void Fill(DRAWBOT_ColorRGBA color);
  // What the host's fonts offer when the plug-in asks for the default size.
  void SetDefaultFontSize(float size) { defaultFontSize_ = size; }
  DrawbotFaults& faults() { return faults_; }

  const std::vector<DrawbotCall>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // Null for an id that was never handed out.
  const DrawbotObjectInfo* Object(int id) const;
  // Objects made and not released yet.
  int LiveObjects() const;

  // The canvas as PNG bytes, handed to `sink` piece by piece; stops at the
  // first piece it refuses. `error` is cairo's word for a failure.
  using PngSink = std::function<bool(const unsigned char* data, size_t size)>;
  bool WritePng(const PngSink& sink, std::string& error);

 private:
  friend struct DrawbotThunks;
  struct Segment {
    doreza::PathOp op;
    float v[6];
  };
  struct Entry {
    DrawbotObjectInfo info;
    std::vector<Segment> path;
  };

  // The canvas behind `ref` when it is a live reference of `role`.
  static DrawbotCanvas* FromRef(const void* ref, DrawbotRole role);
  Entry* Find(DRAWBOT_ObjectRef ref, DrawbotKind kind);
  DrawbotCall& Record(std::string function);
  DRAWBOT_ObjectRef Make(DrawbotCall& call, DrawbotObjectInfo info);

  SPErr GetSupplier(DRAWBOT_SupplierRef* out);
  SPErr GetSurface(DRAWBOT_SurfaceRef* out);
  SPErr NewBrush(const DRAWBOT_ColorRGBA* color, DRAWBOT_BrushRef* out);
  SPErr GetDefaultFontSize(float* size);
  SPErr NewDefaultFont(float size, DRAWBOT_FontRef* out);
  SPErr NewPath(DRAWBOT_PathRef* out);
  SPErr ReleaseObject(DRAWBOT_ObjectRef ref);
  SPErr PaintRect(const DRAWBOT_ColorRGBA* color, const DRAWBOT_RectF32* rect);
  SPErr FillPath(DRAWBOT_BrushRef brush, DRAWBOT_PathRef path,
                 DRAWBOT_FillType fill);
  SPErr DrawString(DRAWBOT_BrushRef brush, DRAWBOT_FontRef font,
                   const DRAWBOT_UTF16Char* text,
                   const DRAWBOT_PointF32* origin,
                   DRAWBOT_TextAlignment alignment,
                   DRAWBOT_TextTruncation truncation, float truncationWidth);
  SPErr AddSegment(const char* function, DRAWBOT_PathRef path,
                   doreza::PathOp op,
                   std::initializer_list<float> values);
  SPErr Unsupported(const char* function);

  // Their addresses are the draw, supplier and surface references: three
  // distinct objects, as in the hosts.
  char drawTag_ = 0, supplierTag_ = 0, surfaceTag_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  double scale_;
  float defaultFontSize_ = 11.0f;
  DrawbotFaults faults_;
  std::vector<DrawbotCall> calls_;
  std::map<DRAWBOT_ObjectRef, std::unique_ptr<Entry>> objects_;
  std::map<int, Entry*> byId_;
  int nextId_ = 1;
};

}  // namespace host
