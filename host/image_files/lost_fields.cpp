#include "host/image_files/lost_fields.h"

#include <memory>

namespace host {
namespace {

// Header fields a user would miss, by what the user calls them. A field
// whose name ends in ':' stands for every field it starts.
struct Field {
  const char* name;
  const char* said;
};
constexpr Field kFields[] = {
    {"FramesPerSecond", "the frame rate"},
    {"smpte:TimeCode", "the timecode"},
    {"smpte:KeyCode", "the key code"},
    {"dpx:FrameRate", "the frame rate"},
    {"dpx:TimeCode", "the timecode"},
    {"chromaticities", "the chromaticities"},
    {"multiView", "the list of views"},
    {"ICCProfile", "the ICC profile"},
    {"Exif:", "the EXIF data"},
    {"GPS:", "the GPS data"},
    {"IPTC:", "the IPTC data"},
    {"Make", "the EXIF data"},
    {"Model", "the EXIF data"},
    {"Artist", "the EXIF data"},
    {"Copyright", "the EXIF data"},
};

bool Matches(const Field& field, const std::string& name) {
  const std::string f = field.name;
  return f.back() == ':' ? OIIO::Strutil::istarts_with(name, f)
                         : OIIO::Strutil::iequals(name, f);
}

// Whether `spec` holds what `said` names, under any of its names (DPX's
// own timecode and the standard one are the same timecode).
bool Holds(const OIIO::ImageSpec& spec, const std::string& said) {
  for (const Field& field : kFields) {
    if (said != field.said) continue;
    for (const OIIO::ParamValue& p : spec.extra_attribs) {
      if (Matches(field, p.name().string())) return true;
    }
  }
  return false;
}

}  // namespace

void AppendOnce(std::string& list, const std::string& item) {
  if (list.find(item) != std::string::npos) return;  // said for a part before
  if (!list.empty()) list += ", ";
  list += item;
}

void NameLostFields(const OIIO::ImageSpec& in, const std::string& path,
                    int subimage, std::string& dropped) {
  auto file = OIIO::ImageInput::open(path);
  if (!file || !file->seek_subimage(subimage, 0)) {
    OIIO::geterror();
    if (file) file->geterror();
    return;
  }
  const OIIO::ImageSpec& out = file->spec();
  if (in.full_x != out.full_x || in.full_y != out.full_y ||
      in.full_width != out.full_width || in.full_height != out.full_height) {
    AppendOnce(dropped, "the display window");
  } else if (in.x != out.x || in.y != out.y) {
    AppendOnce(dropped, "the data window's origin");
  }
  for (const OIIO::ParamValue& p : in.extra_attribs) {
    for (const Field& field : kFields) {
      if (!Matches(field, p.name().string())) continue;
      // "the Gray ICC profile" was said when it was left out on purpose.
      if (std::string(field.said) == "the ICC profile" &&
          dropped.find("ICC profile") != std::string::npos) {
        continue;
      }
      if (!Holds(out, field.said)) AppendOnce(dropped, field.said);
    }
  }
  file->close();
}

}  // namespace host
