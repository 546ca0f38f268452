/*
 * Carries out Drawbot calls on a Cairo image and keeps a log of them. References given to the
 * plug-in are addresses listed in a process-wide registry, which leads a call back to its canvas
 * when it has only a reference. The methods log the call first, then check arguments, then create
 * an object or draw. Brushes, fonts and paths belong to the canvas that made them and stay in its
 * tables after release, marked as released, so later use can be told from valid use.
 */
#include "host/simulated/drawbot_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "AE_Effect.h"

namespace host {
namespace {

// Which canvas owns each reference handed to the plug-in (the canvas itself
// for draw, supplier and surface references, and every object it made), so
// that a call with only an object reference finds its canvas, and a stale or
// foreign reference is refused rather than followed.
class Registry {
 public:
  static void Add(const void* ref, DrawbotCanvas* owner, DrawbotRole role) {
    std::lock_guard lock(mutex_);
    // Assignment replaces an entry already under this address, so the newest owner and role count.
    owners_[ref] = {owner, role};
  }
  static void RemoveCanvas(DrawbotCanvas* owner) {
    std::lock_guard lock(mutex_);
    std::erase_if(owners_, [owner](const auto& entry) {
      return entry.second.first == owner;
    });
  }
  static DrawbotCanvas* Owner(const void* ref, DrawbotRole role) {
    std::lock_guard lock(mutex_);
    auto found = owners_.find(ref);
    // The role must match as well as the address: a surface reference passed where a supplier is
    // expected finds no canvas.
    if (found == owners_.end() || found->second.second != role) return nullptr;
    return found->second.first;
  }

 private:
  static inline std::mutex mutex_;
  static inline std::map<const void*, std::pair<DrawbotCanvas*, DrawbotRole>>
      owners_;
};

constexpr SPErr kBadArgument = PF_Err_BAD_CALLBACK_PARAM;
constexpr SPErr kUnsupported = PF_Err_INVALID_CALLBACK;
// Guards against a string the plug-in forgot to terminate.
constexpr size_t kMaxStringUnits = 1 << 16;

// Spreads a code point over one to four bytes, with the length in the lead byte and six bits in
// each byte after it. U+00E9, for example, becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Lone surrogates become U+FFFD.
std::string Utf8FromUtf16(const DRAWBOT_UTF16Char* units) {
  std::string out;
  for (size_t i = 0; i < kMaxStringUnits && units[i] != 0; ++i) {
    uint32_t c = units[i];
    // Since units[i] is not zero here, units[i + 1] is at worst the terminator of a terminated
    // string, which fails the range test and leaves the surrogate as a lone one.
    if (c >= 0xD800 && c <= 0xDBFF && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Each half carries ten bits, counted from 0x10000. For 0xD83D 0xDE00 that is 0x10000 +
      // 0xF400 + 0x200 = 0x1F600. The extra step then skips the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

void SetSource(cairo_t* cr, const DRAWBOT_ColorRGBA& c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

double TextWidth(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

// Drops whole characters from the end until the text fits.
std::string Truncate(cairo_t* cr, std::string text,
                     DRAWBOT_TextTruncation style, float width) {
  // A width of zero or less means no limit, not an empty result.
  if (style == kDRAWBOT_TextTruncation_None || width <= 0 ||
      TextWidth(cr, text) <= width) {
    return text;
  }
  const std::string ellipsis =
      style == kDRAWBOT_TextTruncation_End ? "" : "\u2026";
  // The ellipsis is measured together with the text, so it has room in the result. When no text
  // fits beside it, the ellipsis is returned alone, even if that is wider than the limit.
  while (!text.empty() && TextWidth(cr, text + ellipsis) > width) {
    do {
      text.pop_back();
    } while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80);
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) {
      text.pop_back();
    }
  }
  return text + ellipsis;
}

}  // namespace

DrawbotCanvas::DrawbotCanvas(int width, int height, double scale,
                             DRAWBOT_ColorRGBA background)
    : scale_(scale) {
  // Rounding up keeps a fractional last pixel on the image: a width of 101 at scale 1.5 gives
  // 151.5, so 152 pixels. The cairo_scale below lets the drawing methods keep using unscaled
  // coordinates.
  surface_ = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width * scale)),
      static_cast<int>(std::ceil(height * scale)));
  cr_ = cairo_create(surface_);
  cairo_scale(cr_, scale, scale);
  Fill(background);
  // The three references are addresses of members, so they hold only while the canvas stays at its
  // place in memory. They are registered once the surface is ready to be drawn on.
  Registry::Add(&drawTag_, this, DrawbotRole::Draw);
  Registry::Add(&supplierTag_, this, DrawbotRole::Supplier);
  Registry::Add(&surfaceTag_, this, DrawbotRole::Surface);
}

DrawbotCanvas::~DrawbotCanvas() {
  // Leaves the registry before the Cairo objects go, so a reference looked up from then on finds
  // no owner instead of a half-destroyed canvas.
  Registry::RemoveCanvas(this);
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

DRAWBOT_DrawRef DrawbotCanvas::Ref() {
  return reinterpret_cast<DRAWBOT_DrawRef>(&drawTag_);
}

void DrawbotCanvas::Fill(DRAWBOT_ColorRGBA color) {
  cairo_save(cr_);
  // The source operator replaces the pixels, alpha included, where the default one would blend a
  // translucent colour with what is there. Save and restore keep this from later drawing.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  SetSource(cr_, color);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

const DrawbotObjectInfo* DrawbotCanvas::Object(int id) const {
  auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : &found->second->info;
}

int DrawbotCanvas::LiveObjects() const {
  int live = 0;
  // Released objects are still in the table, so its size would count too many.
  for (const auto& [ref, object] : objects_) live += !object->info.released;
  return live;
}

bool DrawbotCanvas::WritePng(const PngSink& sink, std::string& error) {
  cairo_surface_flush(surface_);
  // Cairo takes a plain function pointer, so the lambda captures nothing and gets the sink through
  // the closure argument. The const_cast only satisfies that argument's type; the lambda turns it
  // back into a const pointer. A sink that returns false ends up as a write error.
  const cairo_status_t status = cairo_surface_write_to_png_stream(
      surface_,
      [](void* closure, const unsigned char* data, unsigned int size) {
        return (*static_cast<const PngSink*>(closure))(data, size)
                   ? CAIRO_STATUS_SUCCESS
                   : CAIRO_STATUS_WRITE_ERROR;
      },
      const_cast<PngSink*>(&sink));
  if (status != CAIRO_STATUS_SUCCESS) {
    error = cairo_status_to_string(status);
    return false;
  }
  return true;
}

DrawbotCanvas* DrawbotCanvas::FromRef(const void* ref, DrawbotRole role) {
  return Registry::Owner(ref, role);
}

// Unknown, released and wrong-kind references all give null, so a caller needs one check before it
// uses the entry as a brush, font or path.
DrawbotCanvas::Entry* DrawbotCanvas::Find(DRAWBOT_ObjectRef ref,
                                           DrawbotKind kind) {
  auto found = objects_.find(ref);
  if (found == objects_.end()) return nullptr;
  Entry* object = found->second.get();
  return object->info.kind == kind && !object->info.released ? object
                                                             : nullptr;
}

// Adds the log entry before the caller checks anything, so refused calls are logged too. The
// caller fills in the rest through the returned reference, and the methods here are done with it
// before another call is recorded. A successful call leaves the result field as it was
// initialised.
DrawbotCall& DrawbotCanvas::Record(std::string function) {
  calls_.push_back({});
  calls_.back().function = std::move(function);
  return calls_.back();
}

DRAWBOT_ObjectRef DrawbotCanvas::Make(DrawbotCall& call,
                                      DrawbotObjectInfo info) {
  auto object = std::make_unique<Entry>();
  info.id = nextId_++;
  object->info = info;
  auto ref = reinterpret_cast<DRAWBOT_ObjectRef>(object.get());
  // The id table borrows the pointer and the reference table owns the entry. This line has to come
  // before the move, after which object.get() would be null; the entry itself does not move, so
  // its address stays good as the reference.
  byId_[info.id] = object.get();
  objects_[ref] = std::move(object);
  Registry::Add(ref, this, DrawbotRole::Object);
  call.objects.push_back(info.id);
  return ref;
}

SPErr DrawbotCanvas::GetSupplier(DRAWBOT_SupplierRef* out) {
  DrawbotCall& call = Record("GetSupplier");
  // The assignment stores the error in the log and returns the same value, so the two cannot
  // differ. Bad arguments are refused before an injected fault is considered.
  if (out == nullptr) return call.result = kBadArgument;
  if (faults_.getSupplier != 0) return call.result = faults_.getSupplier;
  *out = reinterpret_cast<DRAWBOT_SupplierRef>(&supplierTag_);
  return 0;
}

SPErr DrawbotCanvas::GetSurface(DRAWBOT_SurfaceRef* out) {
  DrawbotCall& call = Record("GetSurface");
  if (out == nullptr) return call.result = kBadArgument;
  if (faults_.getSurface != 0) return call.result = faults_.getSurface;
  *out = reinterpret_cast<DRAWBOT_SurfaceRef>(&surfaceTag_);
  return 0;
}

SPErr DrawbotCanvas::NewBrush(const DRAWBOT_ColorRGBA* color,
                              DRAWBOT_BrushRef* out) {
  DrawbotCall& call = Record("NewBrush");
  if (color == nullptr || out == nullptr) return call.result = kBadArgument;
  call.numbers = {color->red, color->green, color->blue, color->alpha};
  DrawbotObjectInfo info;
  info.kind = DrawbotKind::Brush;
  info.color = *color;
  *out = Make(call, info);
  return 0;
}

SPErr DrawbotCanvas::GetDefaultFontSize(float* size) {
  DrawbotCall& call = Record("GetDefaultFontSize");
  if (size == nullptr) return call.result = kBadArgument;
  if (faults_.noDefaultFontSize) return call.result = kUnsupported;
  *size = defaultFontSize_;
  call.numbers = {defaultFontSize_};
  return 0;
}

SPErr DrawbotCanvas::NewDefaultFont(float size, DRAWBOT_FontRef* out) {
  DrawbotCall& call = Record("NewDefaultFont");
  call.numbers = {size};
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes;
  // size <= 0 would be false for NaN. The size is already in the log by now.
  if (out == nullptr || !(size > 0)) return call.result = kBadArgument;
  DrawbotObjectInfo info;
  info.kind = DrawbotKind::Font;
  info.fontSize = size;
  *out = Make(call, info);
  return 0;
}

SPErr DrawbotCanvas::NewPath(DRAWBOT_PathRef* out) {
  DrawbotCall& call = Record("NewPath");
  if (out == nullptr) return call.result = kBadArgument;
  DrawbotObjectInfo info;
  info.kind = DrawbotKind::Path;
  *out = Make(call, info);
  return 0;
}

SPErr DrawbotCanvas::ReleaseObject(DRAWBOT_ObjectRef ref) {
  DrawbotCall& call = Record("ReleaseObject");
  auto found = objects_.find(ref);
  if (found == objects_.end() || found->second->info.released) {
    return call.result = kBadArgument;
  }
  call.objects.push_back(found->second->info.id);
  // Only marked, not erased: the entry keeps its address occupied, so a new object cannot take it
  // and be mistaken for this one, and a second release is refused above. Object can still report
  // on it by id.
  found->second->info.released = true;
  found->second->path.clear();
  return 0;
}

SPErr DrawbotCanvas::PaintRect(const DRAWBOT_ColorRGBA* color,
                               const DRAWBOT_RectF32* rect) {
  DrawbotCall& call = Record("PaintRect");
  if (color == nullptr || rect == nullptr) return call.result = kBadArgument;
  call.numbers = {color->red,  color->green, color->blue,  color->alpha,
                  rect->left,  rect->top,    rect->width, rect->height};
  cairo_rectangle(cr_, rect->left, rect->top, rect->width, rect->height);
  SetSource(cr_, *color);
  // Filling also clears Cairo's current path, so the rectangle does not turn up in the next shape.
  cairo_fill(cr_);
  return 0;
}

SPErr DrawbotCanvas::FillPath(DRAWBOT_BrushRef brushRef,
                              DRAWBOT_PathRef pathRef,
                              DRAWBOT_FillType fill) {
  DrawbotCall& call = Record("FillPath");
  call.option = fill;
  Entry* brush = Find(brushRef, DrawbotKind::Brush);
  Entry* path = Find(pathRef, DrawbotKind::Path);
  if (brush == nullptr || path == nullptr ||
      (fill != kDRAWBOT_FillType_EvenOdd && fill != kDRAWBOT_FillType_Winding)) {
    return call.result = kBadArgument;
  }
  call.objects = {brush->info.id, path->info.id};
  // Cairo's path is not part of what cairo_save and cairo_restore keep, so DrawString can leave a
  // current point behind. Clearing it makes the shape consist of its own segments alone.
  cairo_new_path(cr_);
  for (const Segment& s : path->path) {
    switch (s.op) {
      case doreza::PathOp::Move: cairo_move_to(cr_, s.v[0], s.v[1]); break;
      case doreza::PathOp::Line: cairo_line_to(cr_, s.v[0], s.v[1]); break;
      case doreza::PathOp::Cubic:
        cairo_curve_to(cr_, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5]);
        break;
      case doreza::PathOp::Close: cairo_close_path(cr_); break;
    }
  }
  // The rule stays set in the Cairo context afterwards. That does not affect PaintRect, as a
  // single rectangle fills the same under either rule.
  cairo_set_fill_rule(cr_, fill == kDRAWBOT_FillType_Winding
                               ? CAIRO_FILL_RULE_WINDING
                               : CAIRO_FILL_RULE_EVEN_ODD);
  SetSource(cr_, brush->info.color);
  // This uses up Cairo's path but not the stored segments, so the plug-in can fill the same path
  // again.
  cairo_fill(cr_);
  return 0;
}

SPErr DrawbotCanvas::DrawString(DRAWBOT_BrushRef brushRef,
                                DRAWBOT_FontRef fontRef,
                                const DRAWBOT_UTF16Char* units,
                                const DRAWBOT_PointF32* origin,
                                DRAWBOT_TextAlignment alignment,
                                DRAWBOT_TextTruncation truncation,
                                float truncationWidth) {
  DrawbotCall& call = Record("DrawString");
  call.option = alignment;
  call.truncation = truncation;
  Entry* brush = Find(brushRef, DrawbotKind::Brush);
  Entry* font = Find(fontRef, DrawbotKind::Font);
  if (brush == nullptr || font == nullptr || units == nullptr ||
      origin == nullptr || alignment < kDRAWBOT_TextAlignment_Left ||
      alignment > kDRAWBOT_TextAlignment_Right) {
    return call.result = kBadArgument;
  }
  call.objects = {brush->info.id, font->info.id};
  call.numbers = {origin->x, origin->y, truncationWidth};
  // The log gets the full text; truncation below changes only what is drawn.
  call.text = Utf8FromUtf16(units);

  // Keeps the font face, size and colour set here from outliving the call.
  cairo_save(cr_);
  // The toy font API goes through fontconfig: its default sans face.
  cairo_select_font_face(cr_, "sans", CAIRO_FONT_SLANT_NORMAL,
                         CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, font->info.fontSize);
  const std::string shown =
      Truncate(cr_, call.text, truncation, truncationWidth);
  // Cairo draws rightwards from a start point on the baseline, so other alignments shift it by the
  // width of the text after truncation. With x at 100 and a width of 40, centred text starts at 80
  // and right-aligned text at 60.
  double x = origin->x;
  if (alignment == kDRAWBOT_TextAlignment_Center) {
    x -= TextWidth(cr_, shown) / 2;
  } else if (alignment == kDRAWBOT_TextAlignment_Right) {
    x -= TextWidth(cr_, shown);
  }
  cairo_move_to(cr_, x, origin->y);
  SetSource(cr_, brush->info.color);
  cairo_show_text(cr_, shown.c_str());
  cairo_restore(cr_);
  return 0;
}

// Common end of the calls that extend a path. The number of values has to suit the operation, as
// FillPath reads two for a move or line, six for a cubic and none for a close. Nothing is drawn
// until the path is filled.
SPErr DrawbotCanvas::AddSegment(const char* function, DRAWBOT_PathRef pathRef,
                                doreza::PathOp op,
                                std::initializer_list<float> values) {
  DrawbotCall& call = Record(function);
  call.numbers.assign(values.begin(), values.end());
  Entry* path = Find(pathRef, DrawbotKind::Path);
  if (path == nullptr) return call.result = kBadArgument;
  call.objects = {path->info.id};
  // The empty braces zero the coordinates, so those an operation does not supply have a defined
  // value.
  Segment segment{op, {}};
  std::copy(values.begin(), values.end(), segment.v);
  path->path.push_back(segment);
  return 0;
}

// Logs a call this canvas does not carry out, so the attempt still shows among the recorded calls.
SPErr DrawbotCanvas::Unsupported(const char* function) {
  return Record(function).result = kUnsupported;
}

}  // namespace host
