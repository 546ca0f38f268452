#include "host/image_files/oiio_messages.h"

namespace host {

// The libraries stack several lines per failure, the most telling first.
std::string FirstLine(std::string text, const std::string& fallback) {
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? fallback : text;
}

std::string OiioError(const std::string& fallback) {
  return FirstLine(OIIO::geterror(), fallback);
}

std::string FurtherName(const std::string& format, int subimage,
                        const OIIO::ImageSpec& spec) {
  std::string text = format == "openexr" ? "part "
                     : format == "tiff"  ? "page "
                                         : "subimage ";
  text += std::to_string(subimage + 1);
  const std::string name = spec.get_string_attribute("name");
  if (!name.empty()) text += " '" + name + "'";
  return text;
}

}  // namespace host
