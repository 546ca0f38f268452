/*
 * Cuts library errors to one line, names a file's subimages for messages, and turns off
 * OpenImageIO's debug output once per process.
 */
#include "host/image_files/oiio_messages.h"

#include <mutex>

namespace host {

// The libraries stack several lines per failure, the most telling first.
std::string FirstLine(std::string text, const std::string& fallback) {
  // Without a newline find gives npos, and substr keeps the whole text.
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? fallback : text;
}

std::string OiioError(const std::string& fallback) {
  // Fetching the error also clears it, so an immediate second call gives the fallback.
  return FirstLine(OIIO::geterror(), fallback);
}

std::string FurtherName(const std::string& format, int subimage,
                        const OIIO::ImageSpec& spec) {
  std::string text = format == "openexr" ? "part "
                     : format == "tiff"  ? "page "
                                         : "subimage ";
  // The library counts subimages from 0, users from 1.
  text += std::to_string(subimage + 1);
  const std::string name = spec.get_string_attribute("name");
  if (!name.empty()) text += " '" + name + "'";
  const std::string view = spec.get_string_attribute("view");
  if (!view.empty()) text += " (view '" + view + "')";
  return text;
}

void QuietLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { OIIO::attribute("debug", 0); });
}

}  // namespace host
